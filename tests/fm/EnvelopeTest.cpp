/*
 * Tests of Env, the staged envelope, driven directly with hand-built parameter blocks at 48 kHz.
 * Each test fills a block, calls resetTo then start, steps with advance (a sample count and a
 * rate) or advanceSamples, and reads the public stage, level and segStart fields or segLength.
 * Together they pin down segment lengths and rounding, the curve shapes, looping, release,
 * retrigger, strum delay, a block changed mid-segment, and the glide when the sustain level moves
 * under a held key.
 */
#include "fm/Envelope.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
using nyvel::fm::Env;
using nyvel::fm::EnvField;
using Block = std::array<double, EnvField::count>;

constexpr double rate = 48000.0;

// An operator-style block: instant attack to 1, then settings given per test.
Block block (double attack, double decay, double sustain, double release)
{
    Block b {};
    b[EnvField::attack] = attack;
    b[EnvField::decay] = decay;
    b[EnvField::sustain] = sustain;
    b[EnvField::release] = release;
    b[EnvField::l0] = 0.0;
    b[EnvField::l1] = 1.0;
    b[EnvField::l3] = 0.0;
    b[EnvField::decayCurve] = 4.0;
    b[EnvField::releaseCurve] = 4.0;
    return b;
}

// resetTo comes before start, as in every test here, so the envelope begins from a known idle
// state.
Env started (const Block& b, double strum = 0.0)
{
    Env env;
    env.resetTo (b.data());
    env.start (b.data(), strum);
    return env;
}

// Steps one sample at a time, the reference the larger steps are compared against.
void advanceSamples (Env& env, int samples)
{
    for (int i = 0; i < samples; ++i)
        env.advance (1.0, rate);
}

TEST (Envelope, ZeroAttackLastsOneSample)
{
    const Block b = block (0.0, 1.0, 0.5, 0.1);
    Env env = started (b);
    EXPECT_EQ (env.stage, Env::Attack);
    EXPECT_DOUBLE_EQ (env.advance (1.0, rate), 1.0);
    EXPECT_EQ (env.stage, Env::Decay);
}

TEST (Envelope, DecayCurveFourReachesTheFigureHalfway)
{
    Block b = block (0.0, 1.0, 0.7, 0.1);
    Env env = started (b);
    env.advance (1.0, rate); // the one-sample attack
    ASSERT_EQ (env.stage, Env::Decay);

    advanceSamples (env, 24000);
    // Curve 4 at the halfway point has covered (1 - e^-2) / (1 - e^-4) ≈ 0.8808 of the fall, so 1
    // - 0.3 × 0.8808 ≈ 0.7358 after 24000 of the 48000 decay samples.
    const double expected = 1.0 - 0.3 * (1.0 - std::exp (-2.0)) / (1.0 - std::exp (-4.0));
    EXPECT_NEAR (env.level, expected, 1e-9);
    EXPECT_NEAR (env.level, 0.7358, 1e-4);

    // The second 24000 samples finish the decay exactly, and the stage change sets the level to
    // the sustain figure of 0.7.
    advanceSamples (env, 24000);
    EXPECT_EQ (env.stage, Env::Sustain);
    EXPECT_DOUBLE_EQ (env.level, 0.7);
}

TEST (Envelope, StepwiseExponentialMatchesExactCurve)
{
    // Per-sample advance uses the incremental exponential; 16-sample steps compute it exactly.
    Block b = block (0.0, 0.5, 0.2, 0.1);
    // A negative curve; 1400 steps of 16 is 22400 samples, all inside the 24000-sample decay, so
    // each comparison is made mid-segment.
    b[EnvField::decayCurve] = -6.5;
    Env perSample = started (b);
    Env perStep = started (b);
    perSample.advance (1.0, rate);
    perStep.advance (1.0, rate);

    for (int step = 0; step < 1400; ++step)
    {
        advanceSamples (perSample, 16);
        perStep.advance (16.0, rate);
        ASSERT_NEAR (perSample.level, perStep.level, 1e-12) << "step " << step;
    }
}

TEST (Envelope, CurveSignsAndLinearCase)
{
    // 0.0005 lies inside the ±0.001 band that the checks below treat as linear, alongside an exact
    // 0.
    for (const double curve : { 4.0, 0.0, 0.0005, -4.0 })
    {
        Block b = block (0.0, 1.0, 0.0, 0.1);
        b[EnvField::decayCurve] = curve;
        Env env = started (b);
        env.advance (1.0, rate);
        // 12000 of the 48000 decay samples: a straight line would have fallen 0.25 by now, a
        // positive curve falls further and a negative one less.
        env.advance (12000.0, rate); // a quarter of the decay

        const double fallen = 1.0 - env.level;
        if (curve > 0.001)
            EXPECT_GT (fallen, 0.25) << curve;
        else if (curve < -0.001)
            EXPECT_LT (fallen, 0.25) << curve;
        else
            EXPECT_NEAR (fallen, 0.25, 1e-12) << curve;
    }
}

TEST (Envelope, LoopsWhileHeldAndStopsLoopingAfterRelease)
{
    Block b = block (0.001, 0.001, 0.3, 0.01);
    b[EnvField::loop] = 1.0;
    b[EnvField::decayCurve] = 0.0;
    Env env = started (b);

    // 48 attack samples plus 48 decay samples bring the envelope down to sustain 0.3.
    env.advance (96.0, rate); // attack 48 + decay 48 samples
    env.advance (1.0, rate);  // sustain reached: the attack starts again from here
    EXPECT_EQ (env.stage, Env::Attack);
    EXPECT_DOUBLE_EQ (env.segStart, 0.3);

    env.advance (24.0, rate);
    EXPECT_GT (env.level, 0.3);
    EXPECT_LT (env.level, 1.0);

    // Release lasts 480 samples, after which the envelope stays idle; the loop does not restart it
    // once the key is up.
    env.release();
    env.advance (480.0, rate);
    EXPECT_EQ (env.stage, Env::Idle);
    env.advance (1000.0, rate);
    EXPECT_EQ (env.stage, Env::Idle);
}

TEST (Envelope, ReleaseStartsFromTheCurrentLevel)
{
    Block b = block (0.01, 1.0, 0.5, 0.01);
    b[EnvField::releaseCurve] = 0.0;
    Env env = started (b);
    // 240 of the 480 linear attack samples, halfway from 0 to 1.
    env.advance (240.0, rate); // halfway up a linear attack
    ASSERT_NEAR (env.level, 0.5, 1e-12);

    env.release();
    EXPECT_EQ (env.stage, Env::Release);
    env.advance (1.0, rate);
    // The linear release covers 0.5 in 480 samples, so one sample drops 0.5 / 480.
    EXPECT_NEAR (env.level, 0.5 - 0.5 / 480.0, 1e-12);
    env.advance (479.0, rate);
    EXPECT_EQ (env.stage, Env::Idle);
    EXPECT_DOUBLE_EQ (env.level, 0.0);
}

TEST (Envelope, ReleaseOfAnIdleEnvelopeDoesNothing)
{
    const Block b = block (0.01, 1.0, 0.5, 0.01);
    Env env;
    env.resetTo (b.data());
    env.release();
    EXPECT_EQ (env.stage, Env::Idle);
    // An idle envelope gives 0 however far it is advanced.
    EXPECT_DOUBLE_EQ (env.advance (100.0, rate), 0.0);
}

TEST (Envelope, RetriggerChoosesTheStartingLevel)
{
    for (const bool retrigger : { false, true })
    {
        Block b = block (0.01, 1.0, 0.6, 0.5);
        b[EnvField::l0] = 0.1;
        b[EnvField::retrigger] = retrigger ? 1.0 : 0.0;
        Env env = started (b);
        env.advance (2000.0, rate);
        const double before = env.level;

        // A second start while sounding: with retrigger the attack starts again from l0 (0.1),
        // otherwise from the level it had reached.
        env.start (b.data(), 0.0);
        EXPECT_EQ (env.stage, Env::Attack);
        EXPECT_DOUBLE_EQ (env.segStart, retrigger ? 0.1 : before) << retrigger;
    }
}

// Uses the real default patch: its pitch envelope starts at 1 and falls linearly to 0 over 2400
// samples, then enters decay.
TEST (Envelope, DefaultPitchEnvelopeSweepsDownInFiftyMilliseconds)
{
    const auto patch = nyvel::fm::defaultPatch();
    const double* pitch = patch.values.data() + nyvel::fm::idx().pitchEnv;
    Env env;
    env.resetTo (pitch);
    env.start (pitch, 0.0);
    EXPECT_DOUBLE_EQ (env.level, 1.0);

    env.advance (1200.0, rate); // half the attack
    EXPECT_NEAR (env.level, 0.5, 1e-12);
    env.advance (1200.0, rate);
    EXPECT_DOUBLE_EQ (env.level, 0.0);
    EXPECT_EQ (env.stage, Env::Decay);
}

TEST (Envelope, HoldKeepsThePeak)
{
    Block b = block (0.0, 0.1, 0.2, 0.1);
    b[EnvField::hold] = 0.01;
    Env env = started (b);
    env.advance (1.0, rate);
    EXPECT_EQ (env.stage, Env::Hold);
    env.advance (479.0, rate);
    EXPECT_EQ (env.stage, Env::Hold);
    EXPECT_DOUBLE_EQ (env.level, 1.0);
    env.advance (1.0, rate);
    EXPECT_EQ (env.stage, Env::Decay);
}

// A strum of 0.01 s becomes a 480-sample delay stage ahead of the attack, which then starts at l0
// 0.
TEST (Envelope, StrumDelaysTheStart)
{
    const Block b = block (0.0, 0.1, 0.2, 0.1);
    Env env = started (b, 0.01);
    EXPECT_EQ (env.stage, Env::Delay);
    EXPECT_DOUBLE_EQ (env.segLength (rate), 480.0);
    env.advance (480.0, rate);
    EXPECT_EQ (env.stage, Env::Attack);
    EXPECT_DOUBLE_EQ (env.level, 0.0);
}

TEST (Envelope, SegmentLengthsRoundHalfUpWithAOneSampleMinimum)
{
    struct Case
    {
        double seconds;
        double samples;
    };
    const Case cases[] = {
        { 0.0, 1.0 },
        { -1.0, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0 },
        { 2.5 / 1024.0, 3.0 },
        { 2.49 / 1024.0, 2.0 },
        { 1.0, 1024.0 },
    };
    for (const auto& c : cases)
    {
        Block b = block (c.seconds, 0.1, 0.2, 0.1);
        Env env = started (b);
        EXPECT_DOUBLE_EQ (env.segLength (1024.0), c.samples) << c.seconds;
    }
}

TEST (Envelope, ASegmentEndingInsideAStepPassesItsRemainderOn)
{
    const Block b = block (0.0, 10.0 / rate, 0.4, 0.1);
    Env env = started (b);
    // The 16 samples split into 1 of attack, 10 of decay and 5 of sustain; the time left over when
    // a segment ends is spent on the next one inside the same step.
    env.advance (16.0, rate); // attack 1 + decay 10 + 5 samples of sustain
    EXPECT_EQ (env.stage, Env::Sustain);
    EXPECT_DOUBLE_EQ (env.level, 0.4);
}

TEST (Envelope, NewBlockChangesTheRunningSegment)
{
    Block first = block (0.0, 1.0, 0.5, 0.1);
    Block second = first;
    second[EnvField::decay] = 0.01;
    Env env = started (first);
    env.advance (100.0, rate);
    ASSERT_EQ (env.stage, Env::Decay);

    // After bind the decay is 480 samples long, and the 100 already spent still count, so 400 more
    // (500 in all) reach sustain.
    env.bind (second.data());
    EXPECT_EQ (env.stage, Env::Decay);
    EXPECT_DOUBLE_EQ (env.segLength (rate), 480.0);
    env.advance (400.0, rate);
    EXPECT_EQ (env.stage, Env::Sustain);
}

} // namespace

// The test writes to b after start without calling bind, relying on the envelope reading the block
// it was started with.
TEST (Envelope, AChangedSustainLevelGlidesInsteadOfJumping)
{
    Block b = block (0.0, 0.01, 1.0, 0.1);
    Env env = started (b);
    advanceSamples (env, 2000);
    ASSERT_EQ (env.stage, Env::Sustain);
    ASSERT_DOUBLE_EQ (env.level, 1.0);

    // The knob drops the sustain to 0 while the key is held: no step larger than a 5 ms glide's.
    b[EnvField::sustain] = 0.0;
    std::array<double, 480> levels {};
    env.advanceSamples (levels.data(), (int) levels.size(), rate);
    // The glide has a 5 ms time constant, 240 samples at 48 kHz, so the first sample falls from 1
    // to exp(-1/240).
    EXPECT_NEAR (levels[0], std::exp (-1.0 / (0.005 * rate)), 1e-12);
    // levels[239] is the 240th sample, one time constant in, near e^-1 ≈ 0.368.
    EXPECT_NEAR (levels[239], std::exp (-1.0), 1e-3); // one time constant
    // 480 samples is two time constants, e^-2 ≈ 0.135.
    EXPECT_LT (levels.back(), 0.14);

    // Sample-by-sample and control-rate steps follow the same glide.
    Env stepped = started (b);
    b[EnvField::sustain] = 1.0;
    advanceSamples (stepped, 2000);
    b[EnvField::sustain] = 0.0;
    // One 16-sample step must land where 16 single samples of the same glide would: exp(-16/240).
    EXPECT_NEAR (stepped.advance (16.0, rate), std::exp (-16.0 / (0.005 * rate)), 1e-12);

    // 48000 more samples is 200 time constants; the exact check requires the glide to end at 0,
    // not just approach it.
    advanceSamples (env, 48000);
    EXPECT_EQ (env.level, 0.0);
}
