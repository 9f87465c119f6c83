/*
 * Tests the stereo Ensemble, driven by prepare(rate), set(mix, depth) and process over blocks it
 * rewrites in place. Constant input turns each output sample into a reading of the smoothed wet
 * amount through kDcWetRise, which shows the dry cut, the 20 ms glide and the exact bypass at mix
 * 0. Trains of impulses show how far the modulated taps reach. plainEnsemble restates the effect
 * with the whole input history, and the ring-buffer version must match it to 1e-5. Other tests
 * require the output to be independent of block size, of any state from before prepare and of
 * earlier extreme input, and require processing not to allocate.
 */
#include "veltrin/Ensemble.h"

#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

namespace nyvel::veltrin
{
namespace
{
// Through the full ensemble a constant reads the same from every tap, so the output is
// 1 + (3 / 1.7 - 0.7) × mix for a constant 1: a direct reading of the smoothed wet amount.
constexpr double kDcWetRise = 3.0 / 1.7 - 0.7;

// Linear congruential noise: uint32 wrap-around gives arithmetic mod 2³², and dividing by 2³² and
// subtracting 0.5 maps each value into [-0.5, 0.5). Equal seeds give equal sequences, so tests can
// compare outputs sample for sample.
std::vector<float> noise (size_t count, uint32_t seed)
{
    std::vector<float> x (count);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) ((double) seed / 4294967296.0 - 0.5);
    }
    return x;
}

// The last block may be shorter: 9600 samples in blocks of 256 give 37 full blocks and one of 128.
void run (Ensemble& ensemble, std::vector<float>& left, std::vector<float>& right, size_t block = 256)
{
    for (size_t at = 0; at < left.size(); at += block)
        ensemble.process (left.data() + at, right.data() + at, (int) std::min (block, left.size() - at));
}

// The ensemble at 48 kHz, its wet amount read from a constant input.
class EnsembleLevel : public testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    Ensemble ensemble;

    void SetUp() override { ensemble.prepare (kRate); }

    // Both channels get the same constant 1.0, and only the left output is returned.
    std::vector<float> dc (size_t count)
    {
        std::vector<float> left (count, 1.0f), right (count, 1.0f);
        run (ensemble, left, right);
        return left;
    }

    // Inverts output = 1 + kDcWetRise × wet. For example, a wet amount of 0.7 gives 1 + 1.0647 ×
    // 0.7 ≈ 1.745, and this reads it back as 0.7.
    static double wetOf (float sample) { return (sample - 1.0) / kDcWetRise; }
};

TEST_F (EnsembleLevel, ConstantInputShowsDryCutAndThreeWetVoices)
{
    // With a constant input, every tap reads the same value wherever it points, so the depth 1.16
    // has no effect here. 9600 samples are 200 ms, ten 20 ms time constants, which is enough to
    // settle.
    ensemble.set (0.7, 1.16);
    const auto out = dc (9600);
    EXPECT_NEAR (out.back(), 1.0 + kDcWetRise * 0.7, 1e-6);
}

TEST_F (EnsembleLevel, TurningOffFadesWithA20MillisecondTimeConstantThenPassesUnchanged)
{
    ensemble.set (0.7, 1.16);
    dc (9600);
    ensemble.set (0.0, 0.6);
    const auto fade = dc (24000);
    EXPECT_NEAR (wetOf (fade[0]), 0.7, 0.001);
    // At 48 kHz, sample 959 is the 960th sample, 20 ms after the change, so one time constant has
    // passed.
    EXPECT_NEAR (wetOf (fade[959]), 0.7 / std::exp (1.0), 0.001); // 20 ms
    EXPECT_NEAR (wetOf (fade[4799]), 0.7 / std::exp (5.0), 0.001); // 100 ms

    // After 24000 samples (500 ms) the fade is complete, and noise must pass through bit for bit.
    auto left = noise (4800, 1), right = noise (4800, 2);
    const auto inLeft = left, inRight = right;
    run (ensemble, left, right);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

TEST_F (EnsembleLevel, ResumesFromAFedLineWithoutAGap)
{
    ensemble.set (0.0, 0.6);
    const auto bypassed = dc (4800);
    EXPECT_TRUE (std::all_of (bypassed.begin(), bypassed.end(), [] (float x) { return x == 1.0f; }));

    // Had the line not been fed while off, the taps would read silence and the output dip below 1.
    ensemble.set (1.0, 1.4);
    const auto resumed = dc (4800);
    for (size_t n = 0; n < resumed.size(); ++n)
        ASSERT_GE (resumed[n], 1.0f) << n;
    // The fade-in follows the same curve upward: 1 - 1/e of the full amount after 20 ms.
    EXPECT_NEAR (wetOf (resumed[959]), 1.0 - 1.0 / std::exp (1.0), 0.001);
}

TEST_F (EnsembleLevel, FirstSetAfterPrepareIsTakenAtOnceUnlessABlockCameFirst)
{
    // Right after prepare the line is silent, so the first sample of a constant 1 is the dry
    // part alone: 1 - 0.7 × mix.
    ensemble.set (1.0, 1.4);
    EXPECT_NEAR (dc (1)[0], 0.3, 1e-6);

    // After a full second off, prepare again, then run a zero-length block. That still counts as a
    // block, so the next set glides from 0 instead of jumping; a jump would give 0.3 as above.
    ensemble.set (0.0, 0.6);
    dc (48000);
    ensemble.prepare (kRate);
    float l = 0.0f, r = 0.0f;
    ensemble.process (&l, &r, 0);
    ensemble.set (1.0, 1.4);
    EXPECT_GT (dc (1)[0], 0.99);
}

TEST_F (EnsembleLevel, NonsenseAmountsAreHeldToTheKnobRange)
{
    // NaN for both amounts behaves as off: noise passes through unchanged.
    ensemble.set (std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    auto left = noise (4800, 3), right = noise (4800, 4);
    const auto in = left;
    run (ensemble, left, right);
    EXPECT_EQ (left, in);

    ensemble.prepare (kRate);
    // A mix of 5.0 is held to 1, so the settled wet reading is exactly 1.0; the depth of -1.0
    // cannot show with a constant input.
    ensemble.set (5.0, -1.0);
    EXPECT_NEAR (wetOf (dc (4800).back()), 1.0, 1e-6);
}

// The nearest and furthest distances after an impulse at which any output appeared. The starting
// values are chosen so that the first hit replaces both.
struct Support
{
    double earliest = 1e300;
    double latest = 0.0;
};

// Impulses 10 ms apart through the fully wet ensemble; every sample they leave behind comes from
// a tap, so the spread of the answers shows where the taps read.
Support tapSupport (double rate, double effectiveRate, double depth)
{
    Ensemble ensemble;
    ensemble.prepare (rate);
    ensemble.set (1.0, depth);
    // 10 ms between impulses is more than the longest tap delay, 4 + 2 × 0.86 × 2 = 7.44 ms at the
    // held maximum depth, so each impulse's echoes end before the next impulse arrives.
    const size_t spacing = (size_t) (0.01 * effectiveRate);
    // The slow LFO runs at 0.63 Hz, a period of about 1.59 s, so 3.2 s covers two full sweeps.
    const size_t count = (size_t) (3.2 * effectiveRate); // two slow sweeps
    std::vector<float> left (count, 0.0f), right (count, 0.0f);
    for (size_t at = 0; at < count; at += spacing)
        left[at] = right[at] = 1.0f;
    run (ensemble, left, right);

    Support s;
    for (size_t at = 0; at < count; at += spacing)
    {
        // k starts at 1 because the impulse's own sample also carries the dry part, 0.3 of the
        // input at mix 1.
        for (size_t k = 1; k < spacing && at + k < count; ++k)
        {
            if (left[at + k] != 0.0f || right[at + k] != 0.0f)
            {
                s.earliest = std::min (s.earliest, (double) k);
                s.latest = std::max (s.latest, (double) k);
            }
        }
    }
    return s;
}

struct ModulationCase
{
    double rate;
    double effectiveRate; // what a host rate outside 8 kHz … 768 kHz is taken as
    double depth;
};

void PrintTo (const ModulationCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, depth " << c.depth;
}

class EnsembleModulation : public testing::TestWithParam<ModulationCase>
{
};

TEST_P (EnsembleModulation, TapsSweepTheDesignedRangeAndStayInTheLine)
{
    const auto [rate, effectiveRate, depth] = GetParam();
    const double ms = effectiveRate / 1000.0;
    const double heldDepth = std::min (depth, 2.0);
    // The peak-to-peak swing of the slow and fast LFOs together, with the depth held to at most 2.
    // At 48 kHz and depth 1.4: 2 × 0.86 × 48 × 1.4 ≈ 115.6 samples on top of the 192-sample base
    // delay.
    const double sweep = 2.0 * (0.8 + 0.06) * ms * heldDepth;
    const auto s = tapSupport (rate, effectiveRate, depth);

    // Four-point interpolation reaches one sample before and two after the read position.
    EXPECT_GE (s.earliest, std::floor (4.0 * ms) - 1.0);
    EXPECT_LE (s.latest, std::ceil (4.0 * ms + sweep) + 2.0);
    EXPECT_GE (s.latest - s.earliest, 0.95 * sweep);
    // The taps must stay inside the 50 ms delay line.
    EXPECT_LT (s.latest, 0.05 * effectiveRate);
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndDepths, EnsembleModulation,
    testing::Values (ModulationCase { 22050.0, 22050.0, 1.4 }, ModulationCase { 44100.0, 44100.0, 0.6 },
                     ModulationCase { 48000.0, 48000.0, 1.4 }, ModulationCase { 48000.0, 48000.0, 1e9 },
                     ModulationCase { 96000.0, 96000.0, 2.0 }, ModulationCase { 192000.0, 192000.0, 1.4 },
                     ModulationCase { 768000.0, 768000.0, 1.4 }, ModulationCase { 0.0, 8000.0, 1.4 },
                     ModulationCase { -44100.0, 8000.0, 1e9 }, ModulationCase { 1e15, 768000.0, 1.4 },
                     ModulationCase { std::numeric_limits<double>::quiet_NaN(), 48000.0, 1.4 }));

// The ensemble written out plainly: the whole input history instead of a ring, LFO phases
// from the sample count, settings held still.
std::pair<std::vector<float>, std::vector<float>> plainEnsemble (const std::vector<float>& inLeft,
                                                                 const std::vector<float>& inRight,
                                                                 double rate, double mix, double depth)
{
    const double twoPi = 2.0 * std::numbers::pi, ms = rate / 1000.0;
    std::vector<float> history (inLeft.size());
    // Reads before the start return 0, just as a freshly prepared, silent line does.
    auto at = [&] (long i) { return i < 0 ? 0.0 : (double) history[(size_t) i]; };
    auto read = [&] (long now, double delay)
    {
        const double position = (double) now - delay;
        const long i = (long) std::floor (position);
        const double t = position - (double) i;
        const double pm1 = at (i - 1), p0 = at (i), p1 = at (i + 1), p2 = at (i + 2);
        // A cubic Catmull-Rom interpolation through the four neighbours, at fraction t past p0.
        return p0 + 0.5 * (p1 - pm1) * t + (pm1 - 2.5 * p0 + 2.0 * p1 - 0.5 * p2) * t * t
             + (0.5 * (p2 - pm1) + 1.5 * (p0 - p1)) * t * t * t;
    };
    auto outLeft = inLeft, outRight = inRight;
    for (size_t n = 0; n < inLeft.size(); ++n)
    {
        // The taps read a mono history, the average of the two channels.
        history[n] = (float) (((double) inLeft[n] + inRight[n]) * 0.5);
        // fmod keeps each phase within [0, 2π), so the sine keeps its precision over long runs.
        const double slow = std::fmod ((double) n * twoPi * 0.63 / rate, twoPi);
        const double fast = std::fmod ((double) n * twoPi * 6.9 / rate, twoPi);
        double wetL = 0.0, wetR = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const double theta = k * twoPi / 3.0, lead = std::numbers::pi / 3.0;
            // Three voices are spaced 120° apart. Each delay is 4 ms plus a slow swing of 0 to 1.6
            // ms × depth and a fast swing of 0 to 0.12 ms × depth.
            wetL += read ((long) n, 4.0 * ms + (std::sin (theta + slow) + 1.0) * 0.8 * ms * depth
                                        + (std::sin (theta + fast) + 1.0) * 0.06 * ms * depth);
            // The right channel leads by 60° and uses the fast swing inverted, so the two sides
            // never read the same delays.
            wetR += read ((long) n, 4.0 * ms + (std::sin (theta + slow + lead) + 1.0) * 0.8 * ms * depth
                                        + (1.0 - std::sin (theta + fast + lead)) * 0.06 * ms * depth);
        }
        // For a constant input of 1: 1 - 0.7m + 3m / 1.7 = 1 + kDcWetRise × m.
        outLeft[n] = (float) (inLeft[n] * (1.0 - 0.7 * mix) + wetL * mix / 1.7);
        outRight[n] = (float) (inRight[n] * (1.0 - 0.7 * mix) + wetR * mix / 1.7);
    }
    return { outLeft, outRight };
}

TEST (EnsembleTest, MatchesThePlainlyWrittenEnsemble)
{
    // Two slow sweeps, so the ring wraps many times and every LFO angle comes by.
    for (double rate : { 44100.0, 48000.0 })
    {
        const size_t count = (size_t) (3.2 * rate);
        auto left = noise (count, 5), right = noise (count, 6);
        const auto [expectedLeft, expectedRight] = plainEnsemble (left, right, rate, 0.85, 1.28);
        Ensemble ensemble;
        ensemble.prepare (rate);
        ensemble.set (0.85, 1.28);
        run (ensemble, left, right);
        for (size_t n = 0; n < count; ++n)
        {
            ASSERT_NEAR (left[n], expectedLeft[n], 1e-5) << rate << " Hz, sample " << n;
            ASSERT_NEAR (right[n], expectedRight[n], 1e-5) << rate << " Hz, sample " << n;
        }
    }
}

TEST (EnsembleTest, BlockSizeDoesNotChangeTheOutput)
{
    const auto inLeft = noise (30000, 6), inRight = noise (30000, 7);
    auto render = [&] (size_t block)
    {
        Ensemble ensemble;
        ensemble.prepare (44100.0);
        ensemble.set (0.2, 0.7);
        // One sample is processed first, so the next set glides through the render instead of
        // being taken at once, and each block size must then reproduce the same glide.
        float l = 0.0f, r = 0.0f;
        ensemble.process (&l, &r, 1);
        ensemble.set (1.0, 1.4); // glides through the render
        auto left = inLeft, right = inRight;
        run (ensemble, left, right, block);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    const auto reference = render (1);
    // Exact equality: slicing into 1, 128 or 30000 samples must not change a single bit.
    EXPECT_EQ (render (128), reference);
    EXPECT_EQ (render (30000), reference);
}

TEST (EnsembleTest, PrepareForgetsEverythingBefore)
{
    auto render = [] (Ensemble& ensemble)
    {
        ensemble.set (0.7, 1.16);
        auto left = noise (9600, 8), right = noise (9600, 9);
        run (ensemble, left, right);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    Ensemble used;
    // The ensemble is used at 96 kHz first. After prepare at 48 kHz it must behave exactly like
    // one that has only ever run at 48 kHz.
    used.prepare (96000.0);
    render (used);
    used.prepare (48000.0);
    Ensemble fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (render (used), render (fresh));
}

TEST (EnsembleTest, ExtremeInputsGiveFiniteOutputAndLeaveNoTrace)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (const auto& burst : std::vector<std::vector<float>> { { kNaN, kNaN }, { kInf, -kInf }, { kMax, -kMax, kMax } })
    {
        Ensemble hit, clean;
        for (Ensemble* e : { &hit, &clean })
        {
            e->prepare (48000.0);
            e->set (1.0, 1.4);
        }
        auto left = burst, right = burst;
        std::vector<float> zeros (burst.size(), 0.0f), zeros2 = zeros;
        // The burst goes into one ensemble and zeros of the same length into the other, so they
        // differ only in the burst.
        hit.process (left.data(), right.data(), (int) left.size());
        clean.process (zeros.data(), zeros2.data(), (int) zeros.size());
        for (float x : left)
            EXPECT_TRUE (std::isfinite (x));

        // The burst leaves the 50 ms line within 60 ms; after that nothing tells the two apart.
        std::vector<std::vector<float>> outs;
        for (Ensemble* e : { &hit, &clean })
        {
            // 2880 samples are 60 ms at 48 kHz, past the 50 ms line, so the burst has left the
            // line before the noise comparison starts.
            std::vector<float> l (2880, 0.0f), r (2880, 0.0f);
            run (*e, l, r);
            for (float x : l)
                ASSERT_TRUE (std::isfinite (x));
            l = noise (4800, 10);
            r = noise (4800, 11);
            run (*e, l, r);
            outs.push_back (l);
        }
        EXPECT_EQ (outs[0], outs[1]);
    }
}

TEST (EnsembleTest, ProcessingAllocatesNothing)
{
    Ensemble ensemble;
    ensemble.prepare (48000.0);
    auto left = noise (4096, 12), right = noise (4096, 13);
    // The trap covers set and process, including the glide down to off and twenty blocks of
    // bypass.
    nyvel::test::AllocationTrap trap;
    ensemble.set (1.0, 1.4);
    ensemble.process (left.data(), right.data(), (int) left.size());
    ensemble.set (0.0, 0.6);
    for (int i = 0; i < 20; ++i)
        ensemble.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::veltrin
