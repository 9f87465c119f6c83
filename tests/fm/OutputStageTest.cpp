/*
 * Checks OutputStage, which turns internal-rate stereo input (oversampling 1 or 2) into output
 * frames. Along the way it applies era sample-and-hold quantising, tilt, chorus, volume,
 * decimation, a 5 Hz DC blocker and a soft clip bounded by 2, and it silences non-finite samples.
 * patchWith sets parameters through Idx member pointers. render feeds a stage block by block and
 * collects each block's peak and non-finite flag. beforeDcBlocker undoes the blocker, so the
 * earlier effects can be compared with simple models. A stage keeps its state between process
 * calls, and setOversampling is called before processing.
 */
#include "fm/OutputStage.h"

#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nyvel::fm
{
namespace
{

// Each stage here runs at 48 kHz; dcCoeff and sample positions such as 576 and 480 assume this
// rate.
constexpr double rate = 48000.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using Setting = std::pair<int Idx::*, double>;

// Starts from defaultPatch and writes each value at the index idx() gives for that member; a later
// setting for the same member overwrites an earlier one.
Patch patchWith (std::initializer_list<Setting> settings)
{
    Patch p = defaultPatch();
    for (const auto& [field, value] : settings)
        p.values[(size_t) (idx().*field)] = value;
    return p;
}

// Every character effect working at once.
Patch busyPatch()
{
    return patchWith ({ { &Idx::era, 0.4 }, { &Idx::tilt, 0.8 }, { &Idx::volume, 1.7 },
                        { &Idx::chorusMix, 0.6 }, { &Idx::chorusRate, 4.0 },
                        { &Idx::chorusDepth, 1.0 }, { &Idx::chorusSpread, 1.0 } });
}

// peak is the largest per-block peak. nonFiniteBlocks counts the blocks whose result was flagged,
// and firstNonFiniteBlock is the first of them, or -1 if none was.
struct Rendered
{
    std::vector<float> left, right;
    float peak = 0.0f;
    int nonFiniteBlocks = 0;
    int firstNonFiniteBlock = -1;
};

// Runs the stage over whole inputs (internal rate) in blocks of `block` output frames.
Rendered render (OutputStage& stage, const Patch& patch, const std::vector<float>& inL,
                 const std::vector<float>& inR, int block = 128)
{
    const int os = stage.oversampling();
    // Input length is counted in internal samples, so 6000 samples at oversampling 2 give 3000
    // frames; integer division drops a trailing partial frame.
    const int frames = (int) inL.size() / os;
    Rendered r;
    r.left.resize ((size_t) frames);
    r.right.resize ((size_t) frames);

    for (int start = 0; start < frames; start += block)
    {
        // The last block can be short: 3000 frames in blocks of 128 give 23 full blocks and one of
        // 56.
        const int n = std::min (block, frames - start);
        // Each output frame consumes os internal samples, so the input pointers advance by start *
        // os.
        const auto result = stage.process (patch, inL.data() + start * os, inR.data() + start * os,
                                           r.left.data() + start, r.right.data() + start, n);
        r.peak = std::max (r.peak, result.peak);
        // The post-increment sees 0 only on the first flagged block, so the first index is kept.
        if (result.nonFinite && r.nonFiniteBlocks++ == 0)
            r.firstNonFiniteBlock = start / block;
    }
    return r;
}

Rendered render (OutputStage& stage, const Patch& patch, const std::vector<float>& mono, int block = 128)
{
    return render (stage, patch, mono, mono, block);
}

// The offset adds a constant DC level on top of the sine.
std::vector<float> sine (double hz, double sampleRate, int count, double amplitude, double offset = 0.0)
{
    std::vector<float> v ((size_t) count);
    for (int n = 0; n < count; ++n)
        v[(size_t) n] = (float) (offset + amplitude * std::sin (2.0 * std::numbers::pi * hz * n / sampleRate));
    return v;
}

std::vector<float> impulse (int count, float height = 1.0f)
{
    std::vector<float> v ((size_t) count, 0.0f);
    v[0] = height;
    return v;
}

// The 5 Hz blocker's coefficient at 48 kHz.
double dcCoeff() { return 1.0 - 31.41592653589793 / rate; }

// Recovers what went into the DC blocker from its output (valid while nothing was clipped).
std::vector<double> beforeDcBlocker (const std::vector<float>& out)
{
    std::vector<double> x (out.size());
    double previousIn = 0.0;
    double previousOut = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        // Inverts y[n] = x[n] − x[n−1] + c·y[n−1] as x[n] = y[n] − c·y[n−1] + x[n−1], starting
        // from zero history like a fresh stage. Float outputs leave small rounding in the result.
        x[n] = out[n] - dcCoeff() * previousOut + previousIn;
        previousIn = x[n];
        previousOut = out[n];
    }
    return x;
}

double rms (const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t n = from; n < v.size(); ++n)
        sum += (double) v[n] * v[n];
    // Averages from `from` to the end; `from` must be below the size.
    return std::sqrt (sum / (double) (v.size() - from));
}

// The table shows the clip: identity up to 0.9, 1.0 giving 0.99973, 2.0 giving 1.7378, and any
// huge magnitude giving ±2.
TEST (OutputStage, SoftClipIsTransparentToPointNineAndBoundedByTwo)
{
    struct Case
    {
        double in;
        double out;
    };

    const Case cases[] = {
        { 0.5, 0.5 },
        { 0.9, 0.9 },
        { -0.9, -0.9 },
        { 1.0, 0.9997254255547442 },
        { -1.0, -0.9997254255547442 },
        { 2.0, 1.7377535715513415 },
        { 1e30, 2.0 },
        { -3.0e38, -2.0 },
    };

    for (const auto& c : cases)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // A fresh DC blocker passes its first sample unchanged.
            OutputStage stage (rate);
            const float in[2] = { channel == 0 ? (float) c.in : 0.0f, channel == 1 ? (float) c.in : 0.0f };
            // Pre-filled with −1, so an output the stage failed to write would show up.
            float out[2] = { -1.0f, -1.0f };
            const auto result = stage.process (defaultPatch(), &in[0], &in[1], &out[0], &out[1], 1);

            EXPECT_FLOAT_EQ (out[channel], (float) c.out) << c.in << " channel " << channel;
            EXPECT_EQ (out[1 - channel], 0.0f) << c.in << " channel " << channel;
            EXPECT_FLOAT_EQ (result.peak, (float) std::fabs (c.out)) << c.in << " channel " << channel;
        }
    }
}

TEST (OutputStage, OutputNeverExceedsTwoWhateverTheInput)
{
    // Fixed seeds keep the random input identical from run to run.
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> exponent (-3.0, 38.0);
    std::uniform_int_distribution<int> pick (0, 99);

    std::vector<float> inL (48000), inR (48000);
    for (size_t n = 0; n < inL.size(); ++n)
    {
        for (auto* v : { &inL[n], &inR[n] })
        {
            // About 1 % each of NaN, infinity and −FLT_MAX. The rest take a sign from p's parity
            // and a magnitude from 10^−3 to 10^38, which still fits in a float.
            const int p = pick (rng);
            *v = p == 0   ? (float) nan
                 : p == 1 ? (float) inf
                 : p == 2 ? -std::numeric_limits<float>::max()
                          : (float) ((p % 2 ? 1.0 : -1.0) * std::pow (10.0, exponent (rng)));
        }
    }

    for (const auto& patch : { defaultPatch(), busyPatch() })
    {
        for (int os : { 1, 2 })
        {
            OutputStage stage (rate);
            stage.setOversampling (os);
            const auto r = render (stage, patch, inL, inR);

            float loudest = 0.0f;
            for (size_t n = 0; n < r.left.size(); ++n)
            {
                ASSERT_TRUE (std::isfinite (r.left[n]) && std::isfinite (r.right[n])) << n;
                loudest = std::max ({ loudest, std::fabs (r.left[n]), std::fabs (r.right[n]) });
            }
            EXPECT_LE (loudest, 2.0f) << "oversampling " << os;
            // The reported peak must equal the loudest finite output, so non-finite input is not
            // counted in it.
            EXPECT_EQ (r.peak, loudest) << "oversampling " << os;
            // This lower bound shows that the clip was actually driven near its limit.
            EXPECT_GT (loudest, 1.9f) << "oversampling " << os; // the input really was extreme
        }
    }
}

TEST (OutputStage, NonFiniteSampleIsSilencedAndClearsEveryStateItReached)
{
    // Rendered one sample per block, so the number of flagged blocks counts the samples that came
    // out non-finite. A state the guard forgets to clear keeps producing them.
    struct Case
    {
        const char* name;
        Patch patch;
        int oversampling;
        float bad;
        int badRun; // internal samples; era 1 samples its input once per 12
    };

    const Case cases[] = {
        { "dc blocker", defaultPatch(), 1, (float) nan, 1 },
        { "infinity", defaultPatch(), 1, (float) inf, 1 },
        { "era hold", patchWith ({ { &Idx::era, 1.0 } }), 1, (float) nan, 12 },
        { "tilt", patchWith ({ { &Idx::tilt, 0.5 } }), 1, (float) nan, 1 },
        { "chorus lines", patchWith ({ { &Idx::chorusMix, 0.5 }, { &Idx::chorusDepth, 0.0 } }), 1, (float) nan, 1 },
        { "decimator", defaultPatch(), 2, (float) nan, 1 },
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        stage.setOversampling (c.oversampling);

        // The length scales with oversampling so there are always 3000 output frames; the bad run
        // starts at internal sample 400.
        auto inL = sine (300.0, rate * c.oversampling, 3000 * c.oversampling, 0.3);
        auto inR = inL;
        for (int n = 0; n < c.badRun; ++n)
            inL[(size_t) (400 + n)] = c.bad;

        // One frame per block, so each flagged block is one flagged output frame.
        const auto r = render (stage, c.patch, inL, inR, 1);
        // Exactly one flag means the guard's reset left no state that kept emitting non-finite
        // values.
        EXPECT_EQ (r.nonFiniteBlocks, 1) << c.name;

        for (size_t n = 0; n < r.left.size(); ++n)
            ASSERT_TRUE (std::isfinite (r.left[n]) && std::isfinite (r.right[n])) << c.name << " " << n;

        // The clean right channel is silenced along with the bad left one.
        ASSERT_GE (r.firstNonFiniteBlock, 400 / c.oversampling) << c.name;
        EXPECT_EQ (r.left[(size_t) r.firstNonFiniteBlock], 0.0f) << c.name;
        EXPECT_EQ (r.right[(size_t) r.firstNonFiniteBlock], 0.0f) << c.name;
        // A 0.3 sine has an RMS of about 0.21, so 0.05 over the last 1000 frames shows the output
        // recovered and was not left muted.
        EXPECT_GT (rms (r.left, r.left.size() - 1000), 0.05) << c.name << ": sound comes back";
    }
}

TEST (OutputStage, NonFiniteSampleRestartsTheDcBlockerFromRest)
{
    OutputStage stage (rate);
    // Only the left third sample is bad; the right channel stays finite throughout.
    const float inL[] = { 0.5f, 0.5f, (float) nan, 0.25f };
    const float inR[] = { 0.5f, 0.5f, 0.5f, 0.25f };
    float left[4], right[4];

    const auto result = stage.process (defaultPatch(), inL, inR, left, right, 4);

    EXPECT_TRUE (result.nonFinite);
    EXPECT_EQ (left[2], 0.0f);
    EXPECT_EQ (right[2], 0.0f);
    // A blocker restarted from rest passes its first sample unchanged, so 0.25 shows the earlier
    // 0.5 history was dropped.
    EXPECT_EQ (left[3], 0.25f);
    EXPECT_EQ (right[3], 0.25f);

    // The non-finite flag describes one call only; a clean call reports false.
    const auto clean = stage.process (defaultPatch(), inR, inR, left, right, 4);
    EXPECT_FALSE (clean.nonFinite);
}

TEST (OutputStage, DcOffsetIsRemoved)
{
    struct Case
    {
        const char* name;
        Patch patch;
        int oversampling;
    };

    const Case cases[] = {
        { "plain", defaultPatch(), 1 },
        { "era", patchWith ({ { &Idx::era, 0.5 } }), 1 },
        { "tilt", patchWith ({ { &Idx::tilt, -1.0 } }), 1 },
        { "chorus", patchWith ({ { &Idx::chorusMix, 0.5 } }), 1 },
        { "everything, oversampled", busyPatch(), 2 },
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        stage.setOversampling (c.oversampling);
        // A 0.2 sine riding on a 0.4 offset for 3 s; the rate and length scale with oversampling.
        const auto in = sine (1000.0, rate * c.oversampling, (int) (3 * rate) * c.oversampling, 0.2, 0.4);
        const auto r = render (stage, c.patch, in);

        // The last second holds whole periods of the 1 kHz tone.
        double sum = 0.0;
        // The last 48000 frames hold exactly 1000 periods of 1 kHz, so the tone sums to about zero
        // and the mean is the DC that is left.
        for (size_t n = r.left.size() - (size_t) rate; n < r.left.size(); ++n)
            sum += r.left[n];
        const double mean = sum / rate;

        char figure[32];
        std::snprintf (figure, sizeof figure, "%.2e", mean);
        // Stores the mean in the test report under residual_dc_<case index>; the index comes from
        // the pointer difference into cases.
        RecordProperty (std::string ("residual_dc_") + std::to_string (&c - cases), figure);
        EXPECT_LT (std::fabs (mean), 1e-5) << c.name;
        EXPECT_GT (rms (r.left, r.left.size() - (size_t) rate), 0.05) << c.name << ": the tone survives";
    }
}

TEST (OutputStage, DcStepDecaysWithAFiveHertzCorner)
{
    OutputStage stage (rate);
    const auto r = render (stage, defaultPatch(), std::vector<float> ((size_t) rate, 0.5f));

    // One time constant of a 5 Hz one-pole, 1 / (2π·5) s, leaves 1/e of the step.
    const size_t tau = (size_t) std::lround (rate / (2.0 * std::numbers::pi * 5.0));
    EXPECT_FLOAT_EQ (r.left[0], 0.5f);
    EXPECT_NEAR (r.left[tau] / 0.5, std::exp (-1.0), 2e-3);
    // After 1 s, about 31 time constants, 0.5·e^−31.4 is far below 1e-6.
    EXPECT_LT (std::fabs (r.left.back()), 1e-6);
}

TEST (OutputStage, WithEveryEffectOffOnlyTheDcBlockerActs)
{
    OutputStage stage (rate);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.4f, 0.4f);
    std::vector<float> inL (5000), inR (5000);
    for (size_t n = 0; n < inL.size(); ++n)
    {
        inL[n] = noise (rng);
        inR[n] = noise (rng);
    }

    const auto r = render (stage, defaultPatch(), inL, inR, 100);

    // Index 0 is the previous left input and 1 the previous left output; indices 2 and 3 are the
    // same for the right.
    double state[4] = {};
    for (size_t n = 0; n < inL.size(); ++n)
    {
        const double yl = inL[n] - state[0] + dcCoeff() * state[1];
        const double yr = inR[n] - state[2] + dcCoeff() * state[3];
        state[0] = inL[n];
        state[1] = yl;
        state[2] = inR[n];
        state[3] = yr;
        ASSERT_NEAR (r.left[n], yl, 1e-6) << n;
        ASSERT_NEAR (r.right[n], yr, 1e-6) << n;
    }
}

TEST (OutputStage, EraHoldsAndQuantises)
{
    struct Case
    {
        double era;
        double hold;  // samples between captures
        double steps; // quantiser steps per unit
    };

    // The rows fit hold = 1 + 11·era² and steps = 32768 / 2^(10·era): era 1 gives 12 and 32, and
    // era 0.5 gives 3.75 and 1024.
    const Case cases[] = {
        { 1.0, 12.0, 32.0 },
        { 0.5, 3.75, 1024.0 },
        { 0.25, 1.6875, 32768.0 / std::exp2 (2.5) },
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        const int count = 240;
        std::vector<float> ramp ((size_t) count);
        for (int n = 0; n < count; ++n)
            ramp[(size_t) n] = (float) (-0.7 + 1.4 * n / count);

        const auto x = beforeDcBlocker (render (stage, patchWith ({ { &Idx::era, c.era } }), ramp).left);

        // A sample-and-hold running on a fractional hold, then rounding to the step grid.
        double counter = 0.0;
        double held = 0.0;
        for (int n = 0; n < count; ++n)
        {
            counter += 1.0;
            if (counter >= c.hold)
            {
                counter -= c.hold;
                // floor(x·steps + 0.5) rounds half steps toward +∞.
                held = std::floor ((double) ramp[(size_t) n] * c.steps + 0.5) / c.steps;
            }
            // The tolerance is a tenth of a quantiser step.
            ASSERT_NEAR (x[(size_t) n], held, 0.1 / c.steps) << "era " << c.era << " sample " << n;
        }
    }
}

TEST (OutputStage, EraRoundsHalfStepsUpward)
{
    // Era 1 quantises to 1/32 and first captures at the 12th sample.
    struct Case
    {
        double in;
        double out;
    };

    // Halves go up, not away from zero: −1.5/32 becomes −1/32. Also 0.04·32 = 1.28 gives 1/32, and
    // −0.05·32 = −1.6 gives −2/32.
    const Case cases[] = {
        { 1.5 / 32.0, 2.0 / 32.0 },
        { -1.5 / 32.0, -1.0 / 32.0 },
        { 0.04, 1.0 / 32.0 },
        { -0.04, -1.0 / 32.0 },
        { -0.05, -2.0 / 32.0 },
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        const auto x = beforeDcBlocker (
            render (stage, patchWith ({ { &Idx::era, 1.0 } }), std::vector<float> (24, (float) c.in)).left);
        // The held value starts at 0 until the first capture at sample 11; the next capture is at
        // sample 23, so sample 22 still holds the first one.
        EXPECT_NEAR (x[10], 0.0, 1e-9) << c.in;
        EXPECT_NEAR (x[11], c.out, 1e-6) << c.in;
        EXPECT_NEAR (x[22], c.out, 1e-6) << c.in;
    }
}

TEST (OutputStage, TiltShelvesAroundEightHundredHertz)
{
    struct Case
    {
        double tilt;
        double hz;
        double gain; // of the one-pole shelf at that frequency
    };

    const Case cases[] = {
        { 1.0, 40.0, 0.6004 },     // lows down 4.5 dB
        { 1.0, 16000.0, 1.6215 },  // highs up 4.5 dB, less the pole's leakage
        { -1.0, 40.0, 1.6770 },
        { -1.0, 12000.0, 0.6573 },
        { 0.5, 100.0, 0.7818 },
        { 0.5, 12000.0, 1.2672 },
    };

    for (const auto& c : cases)
    {
        // Both stages pass the same sine through the same blocker, so the RMS ratio isolates the
        // tilt.
        const auto in = sine (c.hz, rate, (int) rate, 0.3);

        OutputStage plain (rate);
        OutputStage tilted (rate);
        const auto reference = render (plain, defaultPatch(), in);
        const auto shaped = render (tilted, patchWith ({ { &Idx::tilt, c.tilt } }), in);

        // Only the second half-second is measured, after the shelf and blocker have settled.
        const size_t settled = (size_t) rate / 2;
        EXPECT_NEAR (rms (shaped.left, settled) / rms (reference.left, settled), c.gain, 0.003)
            << "tilt " << c.tilt << " at " << c.hz << " Hz";
    }
}

TEST (OutputStage, ChorusBlendsDryAndDelayedWet)
{
    // Depth 0 leaves both taps on the 12 ms centre: 576 samples at 48 kHz.
    struct Case
    {
        double mix;
        double dry;
        double wet;
    };

    // The mix is equal-power: dry = cos(mix·π/2) and wet = sin(mix·π/2).
    const Case cases[] = {
        { 1.0, 0.0, 1.0 },
        { 0.5, std::sqrt (0.5), std::sqrt (0.5) },
        { 0.25, std::cos (std::numbers::pi / 8.0), std::sin (std::numbers::pi / 8.0) },
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        const auto patch = patchWith ({ { &Idx::chorusMix, c.mix }, { &Idx::chorusDepth, 0.0 } });
        // A 0.8 impulse at sample 0, with 700 samples so the 576-sample tap fits.
        const auto x = beforeDcBlocker (render (stage, patch, impulse (700, 0.8f)).left);

        EXPECT_NEAR (x[0], 0.8 * c.dry, 1e-6) << c.mix;
        EXPECT_NEAR (x[576], 0.8 * c.wet, 1e-5) << c.mix;

        // At depth 0 the delayed impulse must land on one sample only, with nothing spread or fed
        // back elsewhere.
        double elsewhere = 0.0;
        for (size_t n = 1; n < x.size(); ++n)
            if (n != 576)
                elsewhere = std::max (elsewhere, std::fabs (x[n]));
        EXPECT_LT (elsewhere, 1e-5) << c.mix;
    }
}

TEST (OutputStage, ChorusSpreadSwingsTheRightTapsAQuarterCycleAhead)
{
    // At the LFO's start the left swing is near 0 (both taps on the 576-sample centre) while the
    // right, a quarter cycle ahead at spread 1, is at full depth: 0.006 s = 288 samples either side.
    OutputStage stage (rate);
    // At 0.02 Hz the LFO moves only about 4e-4 cycles over these 1000 samples, so the taps stay
    // where they start.
    const auto patch = patchWith ({ { &Idx::chorusMix, 1.0 }, { &Idx::chorusDepth, 1.0 },
                                    { &Idx::chorusSpread, 1.0 }, { &Idx::chorusRate, 0.02 } });
    const auto r = render (stage, patch, impulse (1000, 0.8f));
    const auto xl = beforeDcBlocker (r.left);
    const auto xr = beforeDcBlocker (r.right);

    // Sums the signed samples within three of `at`, so a tap that interpolation spreads over
    // neighbouring samples still counts in full.
    auto energyNear = [] (const std::vector<double>& x, int at)
    {
        double sum = 0.0;
        for (int n = at - 3; n <= at + 3; ++n)
            sum += x[(size_t) n];
        return sum;
    };

    // Each tap carries half the wet level: coinciding taps give 0.8, and separated taps give 0.4
    // each.
    EXPECT_NEAR (energyNear (xl, 576), 0.8, 1e-3);
    EXPECT_NEAR (energyNear (xr, 288), 0.4, 1e-3);
    EXPECT_NEAR (energyNear (xr, 864), 0.4, 1e-3);
    EXPECT_NEAR (energyNear (xr, 576), 0.0, 1e-6);
}

TEST (OutputStage, SameInputGivesTheSameSamples)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.6f, 0.6f);
    std::vector<float> inL (96000), inR (96000);
    for (size_t n = 0; n < inL.size(); ++n)
    {
        inL[n] = noise (rng);
        inR[n] = noise (rng);
    }

    OutputStage first (rate);
    OutputStage second (rate);
    OutputStage dry (rate);
    first.setOversampling (2);
    second.setOversampling (2);
    dry.setOversampling (2);

    const auto a = render (first, busyPatch(), inL, inR, 128);
    const auto b = render (second, busyPatch(), inL, inR, 128);
    auto noChorus = busyPatch();
    // Written directly, as patchWith does, to turn off only the chorus.
    noChorus.values[(size_t) idx().chorusMix] = 0.0;
    const auto c = render (dry, noChorus, inL, inR, 128);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    // The no-chorus run must differ, which shows the chorus actually shaped the compared output.
    EXPECT_NE (a.left, c.left);
    for (size_t n = 0; n < a.left.size(); ++n)
        ASSERT_TRUE (std::isfinite (a.left[n]) && std::isfinite (a.right[n])) << n;
}

TEST (OutputStage, VolumeStartsAtThePatchValueThenGlidesInTenMilliseconds)
{
    OutputStage stage (rate);
    const std::vector<float> level (128, 0.4f);
    std::vector<float> out;

    const auto first = render (stage, patchWith ({ { &Idx::volume, 1.5 } }), level);
    // 0.4 · 1.5 = 0.6 on the very first sample, which the fresh blocker passes unchanged.
    EXPECT_FLOAT_EQ (first.left[0], 0.6f); // no fade-in from silence
    out = first.left;

    const auto quieter = patchWith ({ { &Idx::volume, 0.5 } });
    // 20 blocks of 128 frames give 2560 samples at the new volume.
    for (int block = 0; block < 20; ++block)
    {
        const auto r = render (stage, quieter, level);
        out.insert (out.end(), r.left.begin(), r.left.end());
    }

    // One time constant (480 samples) into the glide, then three.
    const auto x = beforeDcBlocker (out);
    // The gain follows 0.5 + 1.0·e^(−t/480), where 480 samples is 10 ms; dividing by the 0.4 input
    // gives the gain.
    EXPECT_NEAR (x[128 + 479] / 0.4, 0.5 + std::exp (-1.0), 1e-3);
    EXPECT_NEAR (x[128 + 1439] / 0.4, 0.5 + std::exp (-3.0), 1e-3);
}

TEST (OutputStage, OversampledMixIsDecimatedWithoutAliasing)
{
    struct Case
    {
        double internalHz; // at a 96 kHz internal rate
        double lowestDb;
        double highestDb;
    };

    const Case cases[] = {
        { 4800.0, -0.01, 0.01 },
        { 12000.0, -0.01, 0.01 },
        { 33600.0, -200.0, -74.0 }, // would fold to 14.4 kHz
        { 42000.0, -200.0, -74.0 }, // would fold to 6 kHz
    };

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        stage.setOversampling (2);
        const auto r = render (stage, defaultPatch(), sine (c.internalHz, 2.0 * rate, (int) rate * 2, 0.5));
        // Skips the first 4800 frames, then compares with the 0.5/√2 RMS of the input sine.
        const double db = 20.0 * std::log10 (rms (r.left, 4800) / (0.5 / std::sqrt (2.0)));
        EXPECT_GT (db, c.lowestDb) << c.internalHz;
        EXPECT_LT (db, c.highestDb) << c.internalHz;
    }
}

TEST (OutputStage, QuietBlocksMoveOnlyAnActiveChorus)
{
    // Wet-only chorus: an impulse written before the quiet stretch comes out 576 samples after it
    // was written, counting the quiet frames only while the chorus was running.
    struct Case
    {
        double quietMix;
        int expectedAt; // in the processed output, quiet frames excluded
    };

    // With the chorus running, the 384 quiet frames use up part of the 576-sample delay, so the
    // impulse appears at 192; with it stopped, the delay is still at 576.
    const Case cases[] = {
        { 1.0, 576 - 384 },
        { 0.0, 576 },
    };

    const auto wet = patchWith ({ { &Idx::chorusMix, 1.0 }, { &Idx::chorusDepth, 0.0 } });

    for (const auto& c : cases)
    {
        OutputStage stage (rate);
        // 128 frames with the impulse at 0, plus 640 more later, reach past frame 576.
        auto out = render (stage, wet, impulse (128, 0.8f)).left;
        stage.advanceQuiet (patchWith ({ { &Idx::chorusMix, c.quietMix }, { &Idx::chorusDepth, 0.0 } }), 384);
        const auto later = render (stage, wet, std::vector<float> (640, 0.0f)).left;
        out.insert (out.end(), later.begin(), later.end());

        const auto x = beforeDcBlocker (out);
        const auto loudest = std::max_element (x.begin(), x.end(), [] (double a, double b)
                                               { return std::fabs (a) < std::fabs (b); });
        EXPECT_EQ (loudest - x.begin(), c.expectedAt) << c.quietMix;
        EXPECT_NEAR (*loudest, 0.8, 1e-5) << c.quietMix;
    }
}

TEST (OutputStage, PanicClearsMemoriesButKeepsTheVolumeGlide)
{
    const auto patch = busyPatch();
    std::vector<float> loud (4096);
    for (size_t n = 0; n < loud.size(); ++n)
        loud[n] = (float) (0.7 * std::sin (n * 0.13));

    OutputStage used (rate);
    used.setOversampling (2);
    render (used, patch, loud);
    used.panicReset();

    // A fresh stage whose era counter and volume stand where the used one's do: same history
    // length, then a panic at the same moment.
    OutputStage fresh (rate);
    fresh.setOversampling (2);
    // Silence of the same length brings the era counter and volume glide to the same point without
    // filling any memory.
    render (fresh, patch, std::vector<float> (loud.size(), 0.0f));
    fresh.panicReset();

    const auto a = render (used, patch, loud);
    const auto b = render (fresh, patch, loud);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);

    // The era counter carried through the panic: a stage with no history holds at other samples.
    OutputStage brandNew (rate);
    brandNew.setOversampling (2);
    // A brand-new stage gives different samples, so the counter really carried through the panic.
    EXPECT_NE (render (brandNew, patch, loud).left, a.left);
}

TEST (OutputStage, ProcessingAllocatesNothing)
{
    const auto patch = busyPatch();
    const auto quiet = defaultPatch();
    OutputStage stage (rate);
    std::vector<float> inL (256, 0.3f), inR (256, -0.2f), outL (128), outR (128);
    // The NaN sends the guard path through the trapped code as well.
    inL[17] = (float) nan;

    nyvel::test::AllocationTrap trap;
    // Switching oversampling 1 → 2 → 1 inside the trap means setOversampling is checked too; 256
    // input samples cover 128 frames at oversampling 2.
    for (int os : { 1, 2, 1 })
    {
        stage.setOversampling (os);
        for (int block = 0; block < 50; ++block)
            stage.process (patch, inL.data(), inR.data(), outL.data(), outR.data(), 128);
        stage.advanceQuiet (patch, 128);
        stage.advanceQuiet (quiet, 128);
        stage.panicReset();
    }
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::fm
