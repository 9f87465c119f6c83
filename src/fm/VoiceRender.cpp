#include "fm/DriveTanh.h"
#include "fm/OperatorPhase.h"
#include "fm/OperatorWave.h"
#include "patch/Patch.h"
#include "fm/Processor.h"
#include "fm/Voice.h"
#include "fm/VoiceContext.h"

#include <algorithm>
#include <cmath>

namespace nyvel::fm
{
namespace
{
// A filter state this large has run away; it is cleared rather than left to grow.
constexpr double filterLimit = 1e6;

// Slope of the operator's wave per cycle, by central difference.
double waveSlope (const Op& op, double phase, double pm) noexcept
{
    constexpr double h = 0.0001;
    return (fmOpValue (op, wrapPhase (phase + h), pm) - fmOpValue (op, wrapPhase (phase - h), pm)) / (2.0 * h);
}

// What a sync event does to one sample of the slave: corrections for the sample emitted now
// (the one before), the one computed now and the next, and a phase to take after this sample.
struct SyncEvent
{
    double previous = 0.0;
    double now = 0.0;
    double next = 0.0;
    bool restartAfter = false;
    double phase = 0.0;
};

// Operator c follows its sync source, which wrapped during this sample (source numbered
// above c, already rendered) or during the previous one (numbered below). The jump in value
// and slope is spread over the two samples around the wrap so the restart does not alias.
SyncEvent syncOperator (std::array<Op, 4>& ops, int c, double inc, double pm, double level) noexcept
{
    Op& op = ops[static_cast<std::size_t> (c)];
    const int q = op.syncSource;
    const Op& source = ops[static_cast<std::size_t> (q)];
    SyncEvent event;

    if (op.syncMode == ReverseSync)
    {
        op.direction = -op.direction;
        return event;
    }

    const bool sourceFirst = q > c;
    const double from = sourceFirst ? inUnit (wrapPhase (op.phase + inc * op.direction)) : op.phase;
    if (op.syncMode == SoftSync && from < 0.5)
        return event;

    const double to = inUnit (op.syncMode == JumpSync ? wrapPhase (from + 0.5)
                                                      : wrapPhase (std::abs (inc) * source.wrapFraction));

    double oldSide = 0.0;
    double newSide = 0.0;
    if (level != 0.0)
    {
        const double jump = (fmOpValue (op, to, pm) - fmOpValue (op, from, pm)) * level;
        const double bend = (waveSlope (op, to, pm) - waveSlope (op, from, pm)) * inc * op.direction * level;
        const double d = source.wrapFraction;
        const double u = 1.0 - d;
        oldSide = bend * d * d * d / 6.0 + jump * d * d / 2.0;
        newSide = bend * u * u * u / 6.0 - jump * u * u / 2.0;
    }

    if (sourceFirst)
    {
        // This sample is the old phase's last; the new phase starts with the next one.
        event.now = oldSide;
        event.next = newSide;
        event.restartAfter = true;
        event.phase = to;
    }
    else
    {
        // The wrap fell in the previous sample, still waiting in `pending`.
        op.phase = to;
        event.previous = oldSide;
        event.now = newSide;
    }
    return event;
}

// Operator c's sample when its sync source has just wrapped.
[[gnu::noinline]] double syncedSample (std::array<Op, 4>& ops, int c, double inc, double pm, double level, double ring) noexcept
{
    Op& op = ops[static_cast<std::size_t> (c)];
    const SyncEvent sync = syncOperator (ops, c, inc, pm, level);
    const double y = level != 0.0 ? level * fmOpValue (op, op.phase, pm) * ring : 0.0;

    advancePhase (op, inc * op.direction);
    if (sync.restartAfter)
        op.phase = sync.phase;
    return emit (op, y, sync.previous, sync.now, sync.next);
}

// One sample of operator c at amplitude `level`: returns the value it emits into the mix (one
// sample late).
double operatorSample (Voice& voice, int c, double level) noexcept
{
    auto& ops = voice.ops;
    Op& op = ops[static_cast<std::size_t> (c)];

    // Higher-numbered modulators already ran this sample; lower ones give last sample's value.
    const int count = voice.modulatorCount[static_cast<std::size_t> (c)];
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
    {
        const int m = voice.modulators[static_cast<std::size_t> (c)][static_cast<std::size_t> (j)];
        sum += voice.M[static_cast<std::size_t> (4 * m + c)] * ops[static_cast<std::size_t> (m)].last;
    }

    double pm = op.phaseOffset;
    const double feedback = voice.M[static_cast<std::size_t> (5 * c)];
    if (feedback != 0.0)
        pm += feedback * (op.last + op.beforeLast) * 0.5;

    double inc = op.increment;
    if (op.mode == FrequencyMode)
        inc *= 1.0 + sum;
    else if (op.mode == PhaseMode)
        pm += sum;

    // Ring mode without modulators plays as a plain operator.
    const double ring = op.mode == RingMode && count > 0 ? sum : 1.0;
    if (op.syncSource >= 0 && ops[static_cast<std::size_t> (op.syncSource)].wrapped)
        return syncedSample (ops, c, inc, pm, level, ring);

    const double y = level != 0.0 ? level * fmOpValue (op, op.phase, pm) * ring : 0.0;
    advancePhase (op, inc * op.direction);
    return emit (op, y);
}

// One trapezoidal state-variable filter step; s1, s2 are the channel's two states.
struct SvfOut
{
    double band;
    double low;
};

SvfOut svf (double x, const double* a, double& s1, double& s2) noexcept
{
    const double w = x - s2;
    const double band = a[0] * s1 + a[1] * w;
    const double low = s2 + a[1] * s1 + a[2] * w;
    s1 = 2.0 * band - s1;
    s2 = 2.0 * low - s2;
    return { band, low };
}
} // namespace

void Voice::updateFilterCoeffs() noexcept
{
    coeffG = g;
    coeffK = k;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    filterCoeffs[0] = a1;
    filterCoeffs[1] = g * a1;
    filterCoeffs[2] = g * filterCoeffs[1];

    // The second stage of "LP24" resonates less (k2 = 1 + k/2), so the cascade keeps one peak.
    if (filterType == LowPass24)
    {
        const double b1 = 1.0 / (1.0 + g * (g + 1.0 + k / 2.0));
        filterCoeffs[3] = b1;
        filterCoeffs[4] = g * b1;
        filterCoeffs[5] = g * filterCoeffs[4];
    }
}

void Voice::renderInterleaved (int n, const OpLevels& levels, double* xL, double* xR) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        if (matrixRamping)
            for (std::size_t i = 0; i < M.size(); ++i)
                M[i] += dM[i];

        double sumL = 0.0;
        double sumR = 0.0;
        for (int c = 3; c >= 0; --c)
        {
            const auto cu = static_cast<std::size_t> (c);
            const double h = operatorSample (*this, c, levels[cu][static_cast<std::size_t> (j)]);
            Op& op = ops[cu];
            op.gainL += op.gainLStep;
            op.gainR += op.gainRStep;
            sumL += h * op.gainL;
            sumR += h * op.gainR;
        }
        xL[j] = sumL;
        xR[j] = sumR;
    }
}

bool Voice::finishSamples (float* left, float* right, int from, int n, const double* xL, const double* xR) noexcept
{
    // Most voices have neither drive nor filter and are not fading.
    if (drive <= 0.0 && filterType == FilterOff && fade <= 0)
    {
        for (int j = 0; j < n; ++j)
        {
            voiceAmp += voiceAmpStep;
            const int s = from + j;
            const double outL = xL[j] * voiceAmp * panL;
            const double outR = xR[j] * voiceAmp * panR;
            left[s] = static_cast<float> (left[s] + outL);
            right[s] = static_cast<float> (right[s] + outR);
            peak = std::max ({ peak, std::abs (outL), std::abs (outR) });
        }
        return true;
    }

    for (int j = 0; j < n; ++j)
    {
        double sampleL = xL[j];
        double sampleR = xR[j];
        if (drive > 0.0)
        {
            driveTanh<double, long long> (driveGain * sampleL, sampleL);
            driveTanh<double, long long> (driveGain * sampleR, sampleR);
            sampleL *= driveScale;
            sampleR *= driveScale;
        }

        if (filterType != FilterOff)
        {
            g += gStep;
            k += kStep;
            if (g != coeffG || k != coeffK)
                updateFilterCoeffs();

            double* x[2] = { &sampleL, &sampleR };
            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                double& s1 = filterState[0][2 * ch];
                double& s2 = filterState[0][2 * ch + 1];
                const double in = *x[ch];
                const SvfOut one = svf (in, filterCoeffs.data(), s1, s2);
                switch (filterType)
                {
                    case LowPass12:  *x[ch] = one.low; break;
                    case BandPass:   *x[ch] = one.band; break;
                    case HighPass12: *x[ch] = in - k * one.band - one.low; break;
                    case Notch:      *x[ch] = in - k * one.band; break;
                    default:
                        *x[ch] = svf (one.low, filterCoeffs.data() + 3, filterState[1][2 * ch], filterState[1][2 * ch + 1]).low;
                        break;
                }
            }
        }

        voiceAmp += voiceAmpStep;
        double a = voiceAmp;
        bool fadeEnded = false;
        if (fade > 0)
        {
            const double r = static_cast<double> (fade) / fadeLength;
            a *= r * r * (3.0 - 2.0 * r);
            fadeEnded = --fade == 0;
        }

        const int s = from + j;
        const double outL = sampleL * a * panL;
        const double outR = sampleR * a * panR;
        left[s] = static_cast<float> (left[s] + outL);
        right[s] = static_cast<float> (right[s] + outR);
        peak = std::max ({ peak, std::abs (outL), std::abs (outR) });

        if (fadeEnded)
            return false;
    }
    return true;
}

void Voice::envelopeLevels (int n, OpLevels& levels) noexcept
{
    for (std::size_t c = 0; c < ops.size(); ++c)
        ops[c].env.advanceSamples (levels[c].data(), n, context.internalRate);
}

void Voice::chunkLevels (int n, OpLevels& levels) noexcept
{
    envelopeLevels (n, levels);

    // The four ramps side by side: each is a chain of additions, and four chains run at once.
    std::array<double, 4> amp;
    for (std::size_t c = 0; c < ops.size(); ++c)
        amp[c] = ops[c].amp;
    for (int j = 0; j < n; ++j)
    {
        for (std::size_t c = 0; c < ops.size(); ++c)
        {
            amp[c] += ops[c].ampStep;
            levels[c][static_cast<std::size_t> (j)] *= amp[c];
        }
    }
    for (std::size_t c = 0; c < ops.size(); ++c)
        ops[c].amp = amp[c];
}

void Voice::render (float* left, float* right, int from, int to) noexcept
{
    // A fading voice renders up to the end of its fade and no further, so its operators and
    // envelopes stop on the same sample as the fade.
    const int end = fade > 0 ? std::min (to, from + fade) : to;
    for (int s = from; s < end; s += renderChunk)
    {
        const int n = std::min (renderChunk, end - s);

        OpLevels levels;
        chunkLevels (n, levels);

        std::array<double, renderChunk> xL;
        std::array<double, renderChunk> xR;
        if (operatorMajor)
            renderByOperator (n, levels, xL.data(), xR.data());
        else
            renderInterleaved (n, levels, xL.data(), xR.data());

        if (! finishSamples (left, right, s, n, xL.data(), xR.data()))
        {
            toIdle();
            return;
        }
    }
    finishRender (to - from);
}

void Voice::finishRender (int samples) noexcept
{
    // A runaway filter (or one fed a non-finite value) starts again from rest.
    const auto& first = filterState[0];
    if (! (std::abs (first[0]) < filterLimit && std::abs (first[1]) < filterLimit))
        for (auto& stage : filterState)
            stage.fill (0.0);

    // Tested at the end of each control period rather than of each sub-block, so a note ends on
    // the same sample whatever the block sizes.
    untestedSamples += samples;
    const double clockAtEnd = context.sampleClock + samples;
    if (Processor::controlPhase (clockAtEnd) == 0)
        endOfNoteTest();
}

void Voice::endOfNoteTest() noexcept
{
    const double periodPeak = peak;
    const double samples = untestedSamples;
    peak = 0.0;
    untestedSamples = 0.0;

    if (gate)
    {
        quietCount = 0.0;
        return;
    }

    bool running = false;
    bool finished = true;
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
    {
        if (((outputMask >> opIndex) & 1u) == 0)
            continue;
        const Env& env = ops[opIndex].env;
        if (env.stage == Env::Idle)
            continue;
        running = true;
        if (env.stage != Env::Release || env.param (EnvField::l3) != 0.0)
            finished = false;
    }

    if (! running)
    {
        toIdle();
        return;
    }

    if (finished && periodPeak < 1e-5)
    {
        quietCount += samples;
        if (quietCount >= 0.05 * context.internalRate)
            toIdle();
    }
    else
    {
        quietCount = 0.0;
    }
}

} // namespace nyvel::fm
