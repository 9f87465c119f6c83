#include "fm/OperatorWave.h"
#include "patch/Patch.h"
#include "fm/Processor.h"
#include "fm/Voice.h"
#include "fm/VoiceContext.h"
#include "banks/WaveBanks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace nyvel::fm
{
namespace
{
constexpr double quarterPi = std::numbers::pi / 4.0;
constexpr double root2 = std::numbers::sqrt2;

// A matrix entry this close to its target has reached it. The per-sample ramp leaves rounding
// dust that would otherwise keep the matrix ramping, and a faded route listed, for ever.
constexpr double matrixFloor = 1e-12;

// Enumerated patch fields are whole numbers in range after normalisation; this keeps a stray
// value inside [lo, hi] all the same.
int whole (double x, int lo, int hi) noexcept
{
    return x >= lo && x <= hi ? static_cast<int> (x) : lo;
}

// ⌈log2 x⌉ of a positive normal x from its exponent and mantissa bits, without the library's
// log2 (a control step of a modulated pitch misses any cache of it). NaN and infinity give
// 1024 or more.
int ceilLog2 (double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const int exponent = static_cast<int> ((bits >> 52) & 0x7ff) - 1023;
    const bool powerOfTwo = (bits & ((std::uint64_t { 1 } << 52) - 1)) == 0;
    return powerOfTwo ? exponent : exponent + 1;
}

// The feedback setting's curve: gentle up to 0.8 (factor 0.32), steep above it.
double feedbackFactor (double f) noexcept
{
    if (f <= 0.8)
    {
        const double x = f / 0.8;
        return 0.32 * x * x;
    }
    return 0.32 + 1.65 * (f - 0.8);
}
} // namespace

void Voice::setTargets (int n) noexcept
{
    const Idx& ix = idx();
    const double* v = patch->values.data();
    const double rate = context.internalRate;
    const double perSample = 1.0 / n;

    // Routing a blended into b.
    const bool morphOn = v[ix.routingMorphOn] != 0.0;
    const double morph = morphOn ? std::clamp (v[ix.routingMorph] + globalMod[voiceDest::morph], 0.0, 1.0) : 0.0;
    const auto lerp = [morph] (double a, double b) { return a + (b - a) * morph; };

    std::array<double, 4> mix {};
    double mixSum = 0.0;
    for (std::size_t o = 0; o < 4; ++o)
    {
        mix[o] = std::clamp (lerp (v[ix.routingAMix[o]], v[ix.routingBMix[o]]) + opMod[o][opDest::mix], 0.0, 1.0);
        mixSum += mix[o];
    }
    const double modIndex = std::clamp (v[ix.routingIndex] + globalMod[voiceDest::index], 0.0, 4.0);
    const double norm = std::max (1.0, std::sqrt (mixSum));

    // Routing matrix: one column per carrier.
    MatrixInputs inputs { v, morph, modIndex, {}, {} };
    for (std::size_t c = 0; c < 4; ++c)
    {
        inputs.depth[c] = std::max (0.0, 1.0 + opMod[c][opDest::modDepth]);
        inputs.feedback[c] = opMod[c][opDest::feedback];
    }
    if (matrixRamping || ! (inputs == matrixInputs))
    {
        matrixInputs = inputs;
        bool ramping = false;
        for (int c = 0; c < 4; ++c)
        {
            const auto cu = static_cast<std::size_t> (c);
            const double depth = inputs.depth[cu];
            const int mode = ops[cu].mode;
            const double scale = mode == FrequencyMode ? 4.0 : 2.0;
            modulatorCount[cu] = 0;
            ringActive[cu] = false;

            for (int r = 0; r < 4; ++r)
            {
                const auto cell = static_cast<std::size_t> (4 * r + c);
                double a = lerp (v[ix.routingAM[cell]], v[ix.routingBM[cell]]);
                double target;
                if (r == c)
                {
                    target = feedbackFactor (std::clamp (a + opMod[cu][opDest::feedback], 0.0, 1.0));
                }
                else
                {
                    a = std::clamp (a, 0.0, 1.0);
                    if (mode == RingMode)
                    {
                        target = a * modIndex * depth;
                        ringActive[cu] = ringActive[cu] || a > 0.0;
                    }
                    else
                    {
                        target = a * a * modIndex * depth * scale;
                    }
                }

                if (std::abs (target - M[cell]) < matrixFloor)
                    M[cell] = target;
                if (r != c && (a > 0.0 || M[cell] != 0.0))
                    modulators[cu][static_cast<std::size_t> (modulatorCount[cu]++)] = r;
                dM[cell] = (target - M[cell]) * perSample;
                ramping = ramping || dM[cell] != 0.0;
            }
        }
        matrixRamping = ramping;
        routesInOrder = orderOperators();
        routesDown = renderOrder == std::array { 3, 2, 1, 0 };
    }

    // Voice pitch in semitones; operators scale it by their keytrack.
    const double pitchSemis = v[ix.transpose] + pitch + v[ix.tune] / 100.0 + context.bend * v[ix.bendRange]
                            + v[ix.pitchEnvAmount] * pitchEnv.level + globalMod[voiceDest::pitch] + detune / 100.0
                            + v[ix.humanizeDrift] * humanizeOffset * 0.3;

    outputMask = 0;
    for (std::size_t o = 0; o < 4; ++o)
    {
        Op& op = ops[o];
        const double* params = v + ix.op[o];

        const double warpAmount = std::clamp (params[OpField::warpAmount] + opMod[o][opDest::warp], -1.0, 1.0);
        if (warpAmount != op.warpAmount)
        {
            op.warpAmount = warpAmount;
            prepareWarp (op);
        }
        op.phaseOffset = opMod[o][opDest::phase];

        const double level = (1.0 + op.driftLevel) * std::clamp (params[OpField::level] + opMod[o][opDest::level], 0.0, 1.0) * op.egScale;
        op.ampStep = (level - op.amp) * perSample;

        // Equal-power pan with the output mix; a centred operator alone at mix 1 gets gains 1.
        const double opPan = std::clamp (params[OpField::pan] + opMod[o][opDest::pan], -1.0, 1.0);
        const double theta = (opPan + 1.0) * quarterPi;
        const double out = mix[o] / norm * root2;
        const double gainL = cache.opPanCos[o].get (theta, [] (double x) { return std::cos (x); }) * out;
        const double gainR = cache.opPanSin[o].get (theta, [] (double x) { return std::sin (x); }) * out;
        op.gainLStep = (gainL - op.gainL) * perSample;
        op.gainRStep = (gainR - op.gainR) * perSample;

        if (mix[o] > 0.0 || v[ix.routingAMix[o]] > 0.0 || (morphOn && v[ix.routingBMix[o]] > 0.0))
            outputMask |= 1u << o;

        // Frequency: fixed, or the key-tracked ratio around key 60.
        const double semis = params[OpField::fine] / 100.0 + opMod[o][opDest::pitch] + op.driftPitch;
        const double exponent = params[OpField::fixed] != 0.0
                                    ? semis
                                    : semis + params[OpField::keytrack] * (pitchSemis - 60.0) + 60.0 - 69.0;
        const double octaves = cache.frequency[o].get (exponent, [] (double x) { return std::exp2 (x / 12.0); });
        const double frequency = std::min (op.baseFrequency * octaves, 0.49 * rate);
        op.increment = frequency / rate;

        // Wave table: the level whose highest harmonic stays below 0.45 of the output rate, and
        // the frame pair. Oversampling does not widen the tables: partials between the output
        // Nyquist and the internal one would only meet the decimator's transition band and
        // fold back; the extra bandwidth is kept for what modulation, warps and sync create.
        const Bank* bank = op.bank;
        const double ratio = std::max (frequency * 512.0 / (0.45 * context.sampleRate), 1e-9);
        const int levelIndex = std::clamp (ceilLog2 (ratio), 0, 9);
        const BankLevel& table = bank->levels[static_cast<std::size_t> (levelIndex)];
        op.table = table.data.data();
        op.tableSize = table.size;

        const double wave = std::clamp (params[OpField::wave] + opMod[o][opDest::wave] + op.driftWave, 0.0, 1.0);
        const int frames = std::max (bank->waves, 1);
        const double position = (frames - 1) * wave;
        const int first = std::min (static_cast<int> (position), frames - 1);
        const int second = first + 1 < frames ? first + 1 : first;
        op.frameA = first * (table.size + kGuardSamples);
        op.frameB = second * (table.size + kGuardSamples);
        op.morphFraction = position - first;
        op.morphing = position - first > 1e-6 && first + 1 < frames;
    }

    // A fed operator renders one sample at a time, and a voice with one stays out of the lanes
    // that render operator by operator. With routes that all run down (renderOrder 3, 2, 1, 0)
    // it renders so all the same; one route up as well, and it keeps the sample-by-sample
    // lanes.
    bool syncs = false;
    bool fed = false;
    for (std::size_t c = 0; c < ops.size(); ++c)
    {
        syncs = syncs || ops[c].syncSource >= 0;
        fed = fed || feedsBack (c);
    }
    operatorMajor = ! syncs && routesInOrder && (routesDown || ! fed);

    setFilterTargets (n);

    drive = std::clamp (v[ix.filterDrive] + globalMod[voiceDest::drive], 0.0, 1.0);
    if (drive > 0.0)
    {
        driveGain = 1.0 + 6.0 * drive;
        driveScale = (1.0 - 0.35 * drive) / std::tanh (driveGain);
    }

    const double amp = std::clamp (1.0 + globalMod[voiceDest::amp], 0.0, 2.0) * gain * Processor::voiceGain;
    voiceAmpStep = (amp - voiceAmp) * perSample;

    // Voice pan, set at once: far left below -1.
    const double p = v[ix.pan] + pan + globalMod[voiceDest::pan];
    const double theta = p < -1.0 ? 0.0 : (std::min (p, 1.0) + 1.0) * quarterPi;
    panL = cache.panCos.get (theta, [] (double x) { return std::cos (x); }) * root2;
    panR = cache.panSin.get (theta, [] (double x) { return std::sin (x); }) * root2;
}

void Voice::bindOperators() noexcept
{
    const Idx& ix = idx();
    for (std::size_t o = 0; o < ops.size(); ++o)
    {
        Op& op = ops[o];
        const double* params = patch->values.data() + ix.op[o];
        op.mode = whole (params[OpField::mode], 0, 2);
        op.warpType = whole (params[OpField::warpType], 0, 9);
        op.pmAfterWarp = params[OpField::pmAfterWarp] != 0.0;
        const int syncSource = whole (params[OpField::syncSource], -1, 3);
        op.syncSource = syncSource == static_cast<int> (o) ? -1 : syncSource;
        op.syncMode = whole (params[OpField::syncMode], 0, 3);
        op.baseFrequency = params[OpField::fixed] != 0.0 ? params[OpField::fixedHz] : 440.0 * derived->opRatio[o];

        const int bankNumber = whole (params[OpField::bank], -1, static_cast<int> (context.banks.size()) - 1);
        op.bank = bankNumber >= 0 ? context.banks[static_cast<std::size_t> (bankNumber)].get() : nullptr;
        if (op.bank == nullptr)
            op.bank = context.banks.front().get();
    }
}

bool Voice::orderOperators() noexcept
{
    // A route from a higher operator gives this sample's output and one from a lower operator
    // the sample before's, so either way the modulator's chunk must be finished first. The
    // highest operator whose modulators are all placed goes next: routes that all run down
    // give 3, 2, 1, 0.
    unsigned placed = 0;
    for (int& slot : renderOrder)
    {
        int next = -1;
        for (int c = 3; c >= 0 && next < 0; --c)
        {
            const auto cu = static_cast<std::size_t> (c);
            bool ready = (placed & (1u << c)) == 0;
            for (int i = 0; i < modulatorCount[cu]; ++i)
                ready = ready && (placed & (1u << modulators[cu][static_cast<std::size_t> (i)])) != 0;
            if (ready)
                next = c;
        }
        if (next < 0)
            return false; // the routes run in a circle
        slot = next;
        placed |= 1u << next;
    }
    return true;
}

void Voice::setFilterTargets (int n) noexcept
{
    const Idx& ix = idx();
    const double* v = patch->values.data();
    const double rate = context.internalRate;

    const int type = whole (v[ix.filterType], 0, 5);
    if (type != filterType)
        coeffG = -1.0; // the second stage's coefficients exist only for "LP24"
    filterType = type;
    if (filterType == FilterOff)
    {
        gStep = kStep = 0.0;
        return;
    }

    // Cutoff follows modulation envelope 1 (an octave per unit), the glided key and modulation.
    const double semis = v[ix.filterEnvAmount] * 12.0 * modEnv[0].level + (pitch - 60.0) * v[ix.filterKeytrack] + globalMod[voiceDest::cutoff];
    const double octaves = cache.cutoff.get (semis, [] (double x) { return std::exp2 (x / 12.0); });
    const double cutoff = std::clamp (v[ix.filterCutoff] * octaves, 16.0, 0.45 * rate);
    const double gTarget = cache.tangent.get (cutoff / rate, [] (double x) { return std::tan (std::numbers::pi * x); });

    const double reso = v[ix.filterReso] + globalMod[voiceDest::reso];
    const double kTarget = reso < 0.0 ? 2.0 : 2.0 - 1.96 * std::min (reso, 1.0);

    // A fresh note starts on its coefficients rather than sweeping up from nothing.
    if (g == 0.0)
    {
        g = gTarget;
        k = kTarget;
    }
    gStep = (gTarget - g) / n;
    kStep = (kTarget - k) / n;
}

} // namespace nyvel::fm
