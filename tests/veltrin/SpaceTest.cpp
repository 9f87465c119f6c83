/*
 * Tests the stereo reverb Space through its three calls: prepare sets the rate and clears state,
 * set takes mix and size, and process works in place on left and right buffers. Impulse responses
 * pin the line lengths, the pre-delay and the low-frequency decay rate. Other tests check that the
 * output stays bounded under extreme rates, settings and inputs, that the wet amount glides, that
 * bypass is bit-exact, that block size changes nothing, that prepare forgets the past and that
 * processing allocates nothing. The helpers make seeded noise, feed buffers block by block and
 * measure peaks.
 */
#include "veltrin/Space.h"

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
constexpr double kLineSeconds[] { 0.0297, 0.0371, 0.0411, 0.0437, 0.0533, 0.0599, 0.0671, 0.0731 };

// A linear congruential generator whose update wraps modulo 2^32 in uint32_t. Dividing by 2^32
// maps the state to [0, 1), and the scaling then gives [-amplitude, amplitude). The same seed
// always yields the same sequence, so every test is reproducible.
std::vector<float> noise (size_t count, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> x (count);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) (((double) seed / 4294967296.0 * 2.0 - 1.0) * amplitude);
    }
    return x;
}

// Processes in place in chunks of `block`, with a shorter last chunk: 1000 samples with block 256
// go as 256, 256, 256 and 232.
void run (Space& space, std::vector<float>& left, std::vector<float>& right, size_t block = 256)
{
    for (size_t at = 0; at < left.size(); at += block)
        space.process (left.data() + at, right.data() + at, (int) std::min (block, left.size() - at));
}

// Largest absolute sample in [from, min(to, size)); an empty range gives 0.
float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t n = from; n < std::min (to, x.size()); ++n)
        p = std::max (p, std::abs (x[n]));
    return p;
}

// The first echo of every line, from an impulse into the fully wet space. The left output is
// 0.45 × (A + 0.3 B) and the right 0.45 × (0.3 A + B), where A sums lines 0-3 and B lines 4-7;
// until the echoes come round a second time each line's first echo is a lone spike of ±0.35.
struct Echo
{
    int at;
    double level;
};

std::vector<Echo> firstEchoes (double rate)
{
    Space space;
    space.prepare (rate);
    space.set (1.0, 0.5);
    // 0.2 s holds every first echo, since the longest line (73 ms) plus the 30 ms pre-delay lands
    // near 103 ms.
    const size_t count = (size_t) (0.2 * rate);
    std::vector<float> left (count, 0.0f), right (count, 0.0f);
    left[0] = right[0] = 1.0f;
    run (space, left, right);

    std::vector<Echo> echoes;
    for (bool groupB : { false, true })
    {
        int found = 0;
        // Starting at 1 skips the dry impulse at sample 0. Each group keeps its first four spikes
        // in time order.
        for (size_t n = 1; n < count && found < 4; ++n)
        {
            const double own = groupB ? right[n] : left[n], other = groupB ? left[n] : right[n];
            // This undoes the cross-feed. With own = 0.45(X + 0.3Y) and other = 0.45(0.3X + Y),
            // own − 0.3 × other = 0.45 × 0.91 × X, so level is the line's own gain X.
            const double level = (own - 0.3 * other) / (0.45 * (1.0 - 0.09));
            // Samples between echoes are zero, and the 0.01 threshold keeps only real spikes.
            if (std::abs (level) > 0.01)
            {
                echoes.push_back ({ (int) n, level });
                ++found;
            }
        }
    }
    return echoes;
}

TEST (SpaceTest, LinesAndPreDelayAt44100HzHaveTheirDesignedLengths)
{
    // Each echo arrives after the 1324-sample pre-delay and its line's length plus one sample.
    constexpr int kPreDelay = 1324;
    constexpr int kLengths[] { 1309, 1636, 1812, 1927, 2350, 2641, 2959, 3223 };
    const auto echoes = firstEchoes (44100.0);
    ASSERT_EQ (echoes.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (echoes[i].at - kPreDelay - 1, kLengths[i]) << "line " << i;
        // Even lines echo negative and odd lines positive.
        EXPECT_NEAR (echoes[i].level, i % 2 == 0 ? -0.35 : 0.35, 1e-6) << "line " << i;
    }
}

TEST (SpaceTest, LineLengthsScaleWithTheSampleRate)
{
    for (double rate : { 22050.0, 32000.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto echoes = firstEchoes (rate);
        ASSERT_EQ (echoes.size(), 8u) << rate;
        // 0.03 s truncated plus one sample, the same rule the first test pins at 1324 for 44100
        // Hz.
        const int preDelay = (int) (0.03 * rate) + 1;
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (echoes[i].at - preDelay - 1, (int) (kLineSeconds[i] * rate)) << rate << " line " << i;
    }
}

struct DecayCase
{
    double rate;
    double size;
};

// Lets gtest name each parameter case readably in its output.
void PrintTo (const DecayCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, size " << c.size;
}

class SpaceDecay : public testing::TestWithParam<DecayCase>
{
};

// Below 300 Hz the damping hardly acts, so there the tail loses 60 dB in 6 × size² + 0.8 seconds.
TEST_P (SpaceDecay, LowEndOfTheTailFallsAtTheDesignedRate)
{
    const auto [rate, size] = GetParam();
    Space space;
    space.prepare (rate);
    space.set (1.0, size);
    // 12 s leaves room for a 40 dB fall even at size 1, where the designed 60 dB time is 6.8 s.
    const size_t count = (size_t) (12.0 * rate);
    std::vector<float> left (count, 0.0f), right (count, 0.0f);
    left[0] = right[0] = 1.0f;
    run (space, left, right, 4096);

    // Coefficient of a one-pole lowpass at 300 Hz, about 0.0385 at 48 kHz, so the measurement only
    // sees the low end where damping hardly acts.
    const double a = 1.0 - std::exp (-2.0 * std::numbers::pi * 300.0 / rate);
    double sl = 0.0, sr = 0.0;
    // Energy is summed over 100 ms windows and each window becomes one dB level; the 1e-300 keeps
    // log10 away from zero.
    const size_t window = (size_t) (0.1 * rate);
    std::vector<double> levels;
    double energy = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        sl += (left[n] - sl) * a;
        sr += (right[n] - sr) * a;
        energy += sl * sl + sr * sr;
        if ((n + 1) % window == 0)
        {
            levels.push_back (10.0 * std::log10 (energy + 1e-300));
            energy = 0.0;
        }
    }
    // The fit starts at window 3 (300–400 ms) to skip the onset. It runs to the first window 40 dB
    // below that one, or to the last window.
    size_t end = 3;
    while (end + 1 < levels.size() && levels[end] > levels[3] - 40.0)
        ++end;
    // The windows are 0.1 s apart, so this is the slope in dB per second.
    const double slope = (levels[end] - levels[3]) / ((double) (end - 3) * 0.1);
    // Size 0 gives −60/0.8 = −75 dB/s, and size 1 gives −60/6.8 ≈ −8.8 dB/s.
    const double designed = -60.0 / (6.0 * size * size + 0.8);
    // The measured fall must lie between 97% and 108% of the designed rate.
    EXPECT_GT (slope / designed, 0.97) << slope << " dB/s";
    EXPECT_LT (slope / designed, 1.08) << slope << " dB/s";
}

INSTANTIATE_TEST_SUITE_P (RatesAndSizes, SpaceDecay,
                          testing::Values (DecayCase { 48000.0, 0.0 }, DecayCase { 48000.0, 0.3 },
                                           DecayCase { 48000.0, 0.545 }, DecayCase { 48000.0, 1.0 },
                                           DecayCase { 22050.0, 1.0 }, DecayCase { 192000.0, 0.545 }));

struct ExtremeCase
{
    double rate;
    double mix;
    double size;
};

void PrintTo (const ExtremeCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, mix " << c.mix << ", size " << c.size;
}

class SpaceExtremes : public testing::TestWithParam<ExtremeCase>
{
};

// A full-scale burst, then silence: the tail stays finite and bounded and dies away.
TEST_P (SpaceExtremes, TailIsFiniteBoundedAndDecays)
{
    const auto [rate, mix, size] = GetParam();
    Space space;
    space.prepare (rate);
    space.set (mix, size);
    // Buffer lengths come from the rate clamped to 8 kHz–768 kHz, with 48 kHz for a non-finite
    // rate. A rate of 3 thus sizes buffers as 8000 and 1e300 as 768000, even though prepare
    // receives the raw value.
    const size_t second = (size_t) (std::isfinite (rate) ? std::clamp (rate, 8000.0, 768000.0) : 48000.0);
    // A 100 ms full-scale noise burst, then silence up to 9 s.
    auto left = noise (second / 10, 1, 1.0f), right = noise (second / 10, 2, 1.0f);
    left.resize (9 * second, 0.0f);
    right.resize (9 * second, 0.0f);
    run (space, left, right, 1024);

    // ASSERT stops at the first non-finite sample rather than reporting millions.
    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_TRUE (std::isfinite (left[n]) && std::isfinite (right[n])) << n;
    EXPECT_LT (std::max (peak (left), peak (right)), 3.0f);
    // The 200–500 ms window must hold an audible tail, and from 8 s on the peak must be at least
    // 40 dB below it.
    const float early = std::max (peak (left, second / 5, second / 2), peak (right, second / 5, second / 2));
    const float late = std::max (peak (left, 8 * second), peak (right, 8 * second));
    EXPECT_GT (early, 0.01f);
    EXPECT_LT (late, early * 0.01f);
}

// Valid rates at both extreme sizes, then out-of-range, infinite and NaN settings, then rates of
// zero, below zero, tiny, huge and NaN.
INSTANTIATE_TEST_SUITE_P (
    RatesAndSettings, SpaceExtremes,
    testing::Values (ExtremeCase { 22050.0, 1.0, 1.0 }, ExtremeCase { 22050.0, 1.0, 0.0 },
                     ExtremeCase { 32000.0, 1.0, 1.0 }, ExtremeCase { 44100.0, 1.0, 1.0 },
                     ExtremeCase { 48000.0, 1.0, 1.0 }, ExtremeCase { 48000.0, 0.21, 0.545 },
                     ExtremeCase { 88200.0, 1.0, 1.0 }, ExtremeCase { 96000.0, 1.0, 0.0 },
                     ExtremeCase { 176400.0, 1.0, 1.0 }, ExtremeCase { 192000.0, 1.0, 1.0 },
                     ExtremeCase { 192000.0, 1.0, 0.0 }, ExtremeCase { 8000.0, 1.0, 1.0 },
                     ExtremeCase { 768000.0, 1.0, 1.0 }, ExtremeCase { 48000.0, 50.0, 50.0 },
                     ExtremeCase { 48000.0, 1.0, -50.0 },
                     ExtremeCase { 48000.0, 1.0, std::numeric_limits<double>::infinity() },
                     ExtremeCase { 48000.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() },
                     ExtremeCase { 0.0, 1.0, 1.0 }, ExtremeCase { -44100.0, 1.0, 1.0 }, ExtremeCase { 3.0, 1.0, 1.0 },
                     ExtremeCase { 1e300, 1.0, 1.0 }, ExtremeCase { std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0 }));

TEST (SpaceTest, LoudSteadyInputStaysBounded)
{
    for (double size : { 0.0, 1.0 })
    {
        Space space;
        space.prepare (48000.0);
        space.set (1.0, size);
        // The same space takes 10 s of full-scale noise and then 10 s of a square wave on the left
        // and a constant +1 on the right.
        std::vector<float> square (10 * 48000), dc (square.size(), 1.0f);
        for (size_t n = 0; n < square.size(); ++n)
            square[n] = (n / 24) % 2 == 0 ? 1.0f : -1.0f;
        auto left = noise (square.size(), 3, 1.0f), right = noise (square.size(), 4, 1.0f);
        run (space, left, right);
        run (space, square, dc);
        EXPECT_LT (std::max ({ peak (left), peak (right), peak (square), peak (dc) }), 3.0f) << size;
    }
}

// An impulse into an empty space meets no echo for 30 ms, so its output sample is the dry
// gain 1 - 0.5 × mix at that moment.
class SpaceMix : public testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    Space space;

    void SetUp() override { space.prepare (kRate); }

    // Runs `samples` silent samples, then an impulse, and inverts the dry gain 1 − 0.5 × mix. An
    // output of 0.7, for example, gives mix 0.6. Calls accumulate: each one advances the space by
    // samples + 1.
    double mixAfter (size_t samples)
    {
        std::vector<float> left (samples + 1, 0.0f), right (samples + 1, 0.0f);
        left[samples] = right[samples] = 1.0f;
        run (space, left, right);
        return (1.0 - left[samples]) / 0.5;
    }
};

// The first set after prepare lands on its value at once, with no glide.
TEST_F (SpaceMix, FirstSetAfterPrepareIsTakenAtOnce)
{
    space.set (0.6, 0.5);
    EXPECT_NEAR (mixAfter (0), 0.6, 1e-6);
}

// Even a zero-length process ends the fresh start, so this set glides, and one sample later the
// mix has barely moved.
TEST_F (SpaceMix, EmptyBlockEndsTheFreshStart)
{
    float l = 0.0f, r = 0.0f;
    space.process (&l, &r, 0);
    space.set (1.0, 0.5);
    EXPECT_LT (mixAfter (0), 0.01);
}

TEST_F (SpaceMix, WetAmountGlidesWithA20MillisecondTimeConstant)
{
    space.set (0.0, 0.5);
    mixAfter (10);
    space.set (1.0, 0.5);
    // The impulse arrives 960 samples, or 20 ms at 48 kHz, after the set. That is one time
    // constant, so 1 − 1/e ≈ 0.632 of the step is covered.
    EXPECT_NEAR (mixAfter (959), 1.0 - 1.0 / std::exp (1.0), 0.002);

    // Preparing again restores the fresh start, so the next set jumps to 1 and the following one
    // glides down to 1/e ≈ 0.368.
    space.prepare (kRate);
    space.set (1.0, 0.5);
    mixAfter (10);
    space.set (0.0, 0.5);
    EXPECT_NEAR (mixAfter (959), 1.0 / std::exp (1.0), 0.002);
}

TEST (SpaceTest, OffPassesAudioUntouchedOnceFadedOut)
{
    Space space;
    space.prepare (48000.0);
    space.set (0.0, 0.5);
    auto left = noise (4800, 5), right = noise (4800, 6);
    auto inLeft = left, inRight = right;
    run (space, left, right);
    // Exact equality: with mix 0 from a fresh start, the output is the input bit for bit.
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);

    space.set (0.21, 0.545);
    left = noise (48000, 7);
    right = noise (48000, 8);
    run (space, left, right);
    space.set (0.0, 0.545);
    left = noise (9600, 9); // the wet part fades out within 200 ms
    right = noise (9600, 10);
    run (space, left, right);
    left = inLeft = noise (4800, 11);
    right = inRight = noise (4800, 12);
    // After 200 ms of fading out, the off space must again be bit-exact, so the wet path adds
    // nothing at all.
    run (space, left, right);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

TEST (SpaceTest, TurningOnAgainStartsWithoutAStaleTail)
{
    // Loud audio before and long after the space is turned off: nothing of it (lines, damping
    // states or the pre-delay) may come back when the space is turned on again over silence.
    Space space;
    space.prepare (48000.0);
    space.set (1.0, 1.0);
    auto left = noise (48000, 13, 1.0f), right = noise (48000, 14, 1.0f);
    run (space, left, right);
    space.set (0.0, 1.0);
    left = noise (48000, 15, 1.0f);
    right = noise (48000, 16, 1.0f);
    run (space, left, right);

    space.set (1.0, 1.0);
    std::vector<float> silenceL (3 * 48000, 0.0f), silenceR (silenceL.size(), 0.0f);
    // Three seconds of silence after turning the space on again must come out as exact zeros.
    run (space, silenceL, silenceR);
    EXPECT_EQ (peak (silenceL), 0.0f);
    EXPECT_EQ (peak (silenceR), 0.0f);
}

TEST (SpaceTest, BlockSizeDoesNotChangeTheOutput)
{
    const auto inLeft = noise (30000, 15), inRight = noise (30000, 16);
    auto render = [&] (size_t block)
    {
        Space space;
        space.prepare (44100.0);
        space.set (0.1, 0.2);
        float l = 0.0f, r = 0.0f;
        // A one-sample block ends the fresh start, so the next set glides across the block
        // boundaries under test.
        space.process (&l, &r, 1);
        space.set (0.6, 0.9); // the wet amount glides through the render
        auto left = inLeft, right = inRight;
        run (space, left, right, block);
        // Right is appended to left so that one comparison covers both channels.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    const auto reference = render (1);
    // The outputs must be bit-identical for blocks of 1, 100 and the whole 30000 samples.
    EXPECT_EQ (render (100), reference);
    EXPECT_EQ (render (30000), reference);
}

TEST (SpaceTest, PrepareForgetsEverythingBefore)
{
    auto render = [] (Space& space)
    {
        space.set (0.5, 0.7);
        auto left = noise (96000, 17), right = noise (96000, 18);
        run (space, left, right);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    Space used;
    used.prepare (44100.0);
    render (used);
    // The earlier use ran at 44.1 kHz. Preparing at 48 kHz must leave the space bit-identical to a
    // fresh one.
    used.prepare (48000.0);
    Space fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (render (used), render (fresh));
}

TEST (SpaceTest, ExtremeInputsGiveFiniteOutput)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Bursts of NaN, alternating infinities and float max go into the fully wet space at its
    // smallest size.
    for (const auto& burst : std::vector<std::vector<float>> { { kNaN, kNaN }, { kInf, -kInf, kInf }, { kMax, -kMax, kMax, kMax } })
    {
        Space space;
        space.prepare (48000.0);
        space.set (1.0, 0.0);
        auto left = burst, right = burst;
        space.process (left.data(), right.data(), (int) left.size());
        std::vector<float> tailL (8 * 48000, 0.0f), tailR (tailL.size(), 0.0f);
        run (space, tailL, tailR);
        for (size_t n = 0; n < left.size(); ++n)
            EXPECT_TRUE (std::isfinite (left[n]) && std::isfinite (right[n]));
        for (size_t n = 0; n < tailL.size(); ++n)
            ASSERT_TRUE (std::isfinite (tailL[n]) && std::isfinite (tailR[n])) << n;

        // The tail of the shortest room is gone long before it could hide a stuck state.
        EXPECT_LT (std::max (peak (tailL, 7 * 48000), peak (tailR, 7 * 48000)), 1e-6f);
        // Steady ±0.25 input afterwards must give finite output below 1, so the space has
        // recovered from the burst.
        std::vector<float> l (48000, 0.25f), r (48000, -0.25f);
        run (space, l, r);
        EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 1.0f; }));
    }
}

TEST (SpaceTest, ProcessingAllocatesNothing)
{
    Space space;
    space.prepare (48000.0);
    auto left = noise (4096, 19), right = noise (4096, 20);
    // The trap starts after prepare and after the buffers exist, so it counts only what set and
    // process allocate.
    nyvel::test::AllocationTrap trap;
    space.set (1.0, 1.0);
    space.process (left.data(), right.data(), (int) left.size());
    space.set (0.0, 0.2);
    // 20 blocks of 4096 samples, about 1.7 s at 48 kHz, all at mix 0.
    for (int i = 0; i < 20; ++i)
        space.process (left.data(), right.data(), (int) left.size()); // fades out and empties the lines
    space.set (0.5, 0.5);
    space.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::veltrin
