/*
 * Checks `LayerMix`, which blends layer A and layer B samples into A's buffers, and `OutputDrive`,
 * a tanh saturator. The mix blends by an equal-power law under a mix value that glides toward its
 * target, a swap fade with a 96-sample time constant, and a layer gain. `mixBlock` feeds constant
 * inputs and returns the last left output sample. `settledAt` sets the target before `prepare`, so
 * `prepare` jumps the mix straight to it. The drive glides its amount toward a target, except for
 * its first target after construction or `prepare`, which it takes at once.
 */
#include "veltrin/LayerMix.h"
#include "veltrin/OutputDrive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

constexpr double kRate = 48000.0;

// One block through the mix with constant layers; returns the left output of its last sample.
float mixBlock (LayerMix& mix, float a, float b, int count, double fadeTarget = 1.0)
{
    // Left and right start as layer A and are overwritten with the output; `bl` and `br` carry
    // layer B.
    std::vector<float> left (static_cast<std::size_t> (count), a), right (left);
    const std::vector<float> bl (static_cast<std::size_t> (count), b), br (bl);
    mix.process (left.data(), right.data(), bl.data(), br.data(), count, fadeTarget);
    // Both channels are fed the same constants, so they must come out equal.
    EXPECT_EQ (left.back(), right.back());
    return left.back();
}

LayerMix settledAt (double target)
{
    LayerMix mix;
    mix.setMixTarget (target);
    mix.prepare (kRate);
    return mix;
}

TEST (LayerMix, EqualPowerLaw)
{
    struct Case
    {
        double mix, gainA, gainB;
    };
    // Gains are cos and sin of mix × π/2. At mix 0.25 that is about 0.924 and 0.383, whose squares
    // sum to 1.
    const Case cases[] {
        { 0.0, 1.0, 0.0 },
        { 0.25, std::cos (std::numbers::pi / 8), std::sin (std::numbers::pi / 8) },
        { 0.5, 0.70710678, 0.70710678 },
        { 1.0, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        LayerMix mix = settledAt (c.mix);
        // With gain 1 and the fade open, A = 1, B = 0 reads A's gain straight off; the next line
        // reads B's gain.
        EXPECT_NEAR (mixBlock (mix, 1.0f, 0.0f, 64), c.gainA, 1e-6) << c.mix;
        EXPECT_NEAR (mixBlock (mix, 0.0f, 1.0f, 64), c.gainB, 1e-6) << c.mix;
        EXPECT_NEAR (c.gainA * c.gainA + c.gainB * c.gainB, 1.0, 1e-7);
    }
}

TEST (LayerMix, MixGlidesByTwoThousandthsPerSample)
{
    LayerMix mix;
    mix.prepare (kRate);
    mix.setMixTarget (1.0);
    mixBlock (mix, 0.0f, 0.0f, 1);
    // Each sample moves the mix 0.002 of its remaining distance, so from 0 toward 1 the first step
    // gives 0.002 and n steps give 1 − 0.998^n.
    EXPECT_DOUBLE_EQ (mix.getMix(), 0.002);
    mixBlock (mix, 0.0f, 0.0f, 499);
    EXPECT_NEAR (mix.getMix(), 1.0 - std::pow (0.998, 500), 1e-12);
}

TEST (LayerMix, SettlesToExactZeroAndGoesInactive)
{
    LayerMix mix = settledAt (1.0);
    mix.setMixTarget (0.0);
    EXPECT_TRUE (mix.isActive());

    // 0.998^n drops below 0.0001 at n = 4601.
    mixBlock (mix, 0.0f, 0.0f, 4600);
    EXPECT_GT (mix.getMix(), 0.0);
    EXPECT_TRUE (mix.isActive());
    mixBlock (mix, 0.0f, 0.0f, 1);
    // Once under the threshold, the mix snaps to exactly 0 and layer B reports inactive.
    EXPECT_EQ (mix.getMix(), 0.0);
    EXPECT_FALSE (mix.isActive());
}

TEST (LayerMix, ActiveWhileTargetAboveZero)
{
    LayerMix mix;
    mix.prepare (kRate);
    EXPECT_FALSE (mix.isActive());
    mix.setMixTarget (0.01);
    EXPECT_TRUE (mix.isActive());
}

TEST (LayerMix, TargetIsClamped)
{
    LayerMix mix;
    mix.setMixTarget (3.0);
    EXPECT_EQ (mix.getMixTarget(), 1.0);
    mix.setMixTarget (-1.0);
    EXPECT_EQ (mix.getMixTarget(), 0.0);
    mix.setMixTarget (std::numeric_limits<double>::quiet_NaN());
    // A NaN target reads as 0, so it leaves layer B off.
    EXPECT_EQ (mix.getMixTarget(), 0.0);
}

TEST (LayerMix, SwapFadeHasTwoMillisecondTimeConstant)
{
    LayerMix mix = settledAt (1.0);

    // exp(-n / 96) at 48 kHz: below the swap threshold of 0.001 from sample 664 on.
    mixBlock (mix, 0.0f, 1.0f, 96, 0.0);
    // After 96 samples, one time constant, the fade is e^-1.
    EXPECT_NEAR (mix.getFade(), std::exp (-1.0), 1e-9);
    mixBlock (mix, 0.0f, 1.0f, 663 - 96, 0.0);
    EXPECT_GT (mix.getFade(), 0.001);
    const float out = mixBlock (mix, 0.0f, 1.0f, 1, 0.0);
    EXPECT_LT (mix.getFade(), 0.001);
    // With A = 0 and B = 1 at mix 1, the output is the fade itself.
    EXPECT_NEAR (out, mix.getFade(), 1e-7);

    mixBlock (mix, 0.0f, 1.0f, 96 * 10, 1.0);
    // Ten time constants back toward 1 leave e^-10, about 4.5e-5, under the 1e-4 tolerance.
    EXPECT_NEAR (mix.getFade(), 1.0, 1e-4);
}

TEST (LayerMix, PrepareOpensTheFadeAndJumpsToTargets)
{
    LayerMix mix = settledAt (1.0);
    mixBlock (mix, 0.0f, 0.0f, 2000, 0.0);
    mix.setGainTarget (3.0);
    mix.setMixTarget (0.4);
    // `prepare` discards the closed fade and any glide: the fade, mix and gain take their values
    // at once.
    mix.prepare (44100.0);
    EXPECT_EQ (mix.getFade(), 1.0);
    EXPECT_EQ (mix.getMix(), 0.4);
    EXPECT_EQ (mix.getGain(), 3.0);
}

TEST (LayerMix, GainGlidesUnlessJumped)
{
    LayerMix mix = settledAt (1.0);
    mix.setGainTarget (2.0);
    // Gain glides 0.002 of the way per sample: 1 + 0.002 × (2 − 1) = 1.002. `jumpGain` sets the
    // gain and its target together.
    EXPECT_NEAR (mixBlock (mix, 0.0f, 1.0f, 1), 1.002, 1e-6);

    mix.jumpGain (0.5);
    EXPECT_EQ (mix.getGainTarget(), 0.5);
    EXPECT_NEAR (mixBlock (mix, 0.0f, 1.0f, 1), 0.5, 1e-6);
}

float driveOne (OutputDrive& drive, float x)
{
    // Opposite inputs on the two channels must give opposite outputs.
    float l = x, r = -x;
    drive.process (&l, &r, 1);
    EXPECT_EQ (l, -r);
    return l;
}

TEST (OutputDrive, TanhOfDrivenSignal)
{
    // Fresh, the drive takes its first target at once: no glide under the first notes.
    OutputDrive drive;
    drive.setTarget (0.98);
    EXPECT_EQ (drive.getDrive(), 0.98);
    // tanh(0.98) ≈ 0.7530.
    EXPECT_NEAR (driveOne (drive, 1.0f), 0.7530, 1e-4);

    // Once running, it steps by 0.002 of the distance before each sample.
    drive.setTarget (0.7);
    // The drive steps 0.002 × (0.7 − 0.98) = −0.00056 before the sample is shaped.
    EXPECT_NEAR (driveOne (drive, 1.0f), std::tanh (0.98 - 0.28 * 0.002), 1e-7);

    float l[20000], r[20000];
    std::fill (std::begin (l), std::end (l), 0.0f);
    std::fill (std::begin (r), std::end (r), 0.0f);
    // After 20000 samples the remaining distance is 0.998^20000, about e^-40.
    drive.process (l, r, 20000);
    EXPECT_NEAR (drive.getDrive(), 0.7, 1e-12);

    // Prepared again, it is fresh again.
    drive.prepare();
    drive.setTarget (1.5);
    EXPECT_EQ (drive.getDrive(), 1.5);
}

TEST (OutputDrive, EachChannelIsTheLibraryTanhOfItsOwnSample)
{
    OutputDrive drive;
    drive.setTarget (1.3);
    std::vector<float> left (801), right (801);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Left sweeps from −4 to 4 in steps of 0.01; right is a parabola from 3 down to −1.
        left[i] = -4.0f + 0.01f * (float) i;
        right[i] = 0.25f * left[i] * left[i] - 1.0f;
    }
    const auto inLeft = left, inRight = right;
    drive.process (left.data(), right.data(), (int) left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_NEAR (left[i], std::tanh (inLeft[i] * 1.3), 1e-7) << inLeft[i];
        EXPECT_NEAR (right[i], std::tanh (inRight[i] * 1.3), 1e-7) << inRight[i];
    }
}

TEST (OutputDrive, StaysWithinUnitRange)
{
    OutputDrive drive;
    drive.setTarget (2.0);
    // Huge and infinite inputs must still come out finite and within ±1.
    for (const float x : { 1e30f, -1e30f, std::numeric_limits<float>::infinity(), 50.0f })
    {
        const float y = driveOne (drive, x);
        EXPECT_TRUE (std::isfinite (y)) << x;
        EXPECT_LE (std::abs (y), 1.0f) << x;
    }
}

} // namespace
} // namespace nyvel::veltrin
