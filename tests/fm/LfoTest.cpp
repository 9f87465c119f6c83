/*
 * Tests of Lfo, run at 48 kHz and 120 BPM with parameter blocks built by hand. start takes the
 * block, a seed, the beat position and the time in seconds; advance takes the block, a sample
 * count, the rate, a rate scale, the tempo, the beat position at the end of the step and,
 * optionally, whether the output is heard. The tests read the public phase, value, random and rng
 * fields to check wave shapes, unipolar output, free-running, key-synced and tempo-synced phase,
 * delay and fade, sample and hold, seeding, and that an unheard LFO stays in step with a heard
 * one.
 */
#include "fm/Lfo.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <cmath>

namespace
{
using nyvel::fm::Lfo;
using nyvel::fm::LfoField;
using Block = std::array<double, LfoField::count>;

constexpr double rate = 48000.0;
constexpr double tempo = 120.0;

Block block (double wave, double hz)
{
    Block b {};
    b[LfoField::wave] = wave;
    b[LfoField::rate] = hz;
    b[LfoField::division] = 7; // "1/4"
    return b;
}

// At 120 BPM there are 2 beats per second, so 0.3 s is beat 0.6.
double beatsAt (double seconds)
{
    return seconds * tempo / 60.0;
}

// Runs an LFO from `startTime` to `endTime` in 16-sample steps, as a voice's control would.
double runUntil (Lfo& lfo, const Block& b, double startTime, double endTime)
{
    // Rounds the span to whole 16-sample steps; each call receives the beat position at the end of
    // its own step.
    const int steps = static_cast<int> (std::round ((endTime - startTime) * rate / 16.0));
    double value = 0.0;
    for (int i = 1; i <= steps; ++i)
        value = lfo.advance (b.data(), 16.0, rate, 1.0, tempo, beatsAt (startTime + i * 16.0 / rate));
    return value;
}

TEST (Lfo, WaveShapes)
{
    struct Case
    {
        int wave;
        double phase;
        double expected;
    };
    const Case cases[] = {
        { 0, 0.25, 1.0 },  { 0, 0.75, -1.0 },
        { 1, 0.0, -1.0 },  { 1, 0.25, 0.0 }, { 1, 0.5, 1.0 }, { 1, 0.75, 0.0 },
        { 2, 0.25, -0.5 }, { 2, 0.75, 0.5 },
        { 3, 0.25, 0.5 },  { 3, 0.75, -0.5 },
        { 4, 0.25, 1.0 },  { 4, 0.75, -1.0 },
    };
    for (const auto& c : cases)
    {
        // At 0.01 Hz the phase barely moves in one sample, so the output shows each wave at its
        // phase setting, which key sync makes the starting phase.
        Block b = block (c.wave, 0.01);
        b[LfoField::keySync] = 1.0;
        b[LfoField::phase] = c.phase;
        Lfo lfo;
        lfo.start (b.data(), 1.0, 0.0, 0.0);
        // One sample at 0.01 Hz moves the phase by about 2e-7.
        EXPECT_NEAR (lfo.advance (b.data(), 1.0, rate, 1.0, tempo, 0.0), c.expected, 1e-5)
            << "wave " << c.wave << " phase " << c.phase;
    }
}

TEST (Lfo, UnipolarMapsToZeroOne)
{
    Block b = block (4, 0.01);
    b[LfoField::keySync] = 1.0;
    b[LfoField::unipolar] = 1.0;
    b[LfoField::phase] = 0.75;
    Lfo lfo;
    lfo.start (b.data(), 1.0, 0.0, 0.0);
    // Wave 4 at phase 0.75 gives -1 in bipolar form, which the unipolar setting maps to 0.
    EXPECT_DOUBLE_EQ (lfo.advance (b.data(), 1.0, rate, 1.0, tempo, 0.0), 0.0);
}

TEST (Lfo, FreeRunningLfosOfDifferentNotesShareOnePhase)
{
    const Block b = block (0, 5.0);
    Lfo first, second;
    // The second LFO starts 0.1 s later with a different seed; with key sync off its phase follows
    // the clock rather than its start, so both must line up by 0.3 s.
    first.start (b.data(), 3.0, beatsAt (0.0), 0.0);
    runUntil (first, b, 0.0, 0.1);
    second.start (b.data(), 77.0, beatsAt (0.1), 0.1);

    runUntil (first, b, 0.1, 0.3);
    runUntil (second, b, 0.1, 0.3);
    EXPECT_NEAR (first.phase, second.phase, 1e-9);
    EXPECT_NEAR (first.value, second.value, 1e-9);
}

TEST (Lfo, KeySyncRestartsAtThePhaseSetting)
{
    Block b = block (0, 5.0);
    b[LfoField::keySync] = 1.0;
    b[LfoField::phase] = 0.3;
    // Whatever the start time, a key-synced start places the phase at the setting.
    for (const double startTime : { 0.0, 0.137, 4.2 })
    {
        Lfo lfo;
        lfo.start (b.data(), 1.0, beatsAt (startTime), startTime);
        EXPECT_DOUBLE_EQ (lfo.phase, 0.3);
    }
}

TEST (Lfo, TempoSyncedQuarterCyclesEveryHalfSecondFromBeatZero)
{
    Block b = block (2, 5.0);
    b[LfoField::sync] = 1.0;
    Lfo lfo;
    // A quarter-note division at 120 BPM is one cycle per beat, so at beat 0.6 the phase is 0.6;
    // beats 1.5 and 2.25 give 0.5 and 0.25 below.
    lfo.start (b.data(), 1.0, beatsAt (0.3), 0.3);
    EXPECT_NEAR (lfo.phase, 0.6, 1e-12);

    runUntil (lfo, b, 0.3, 0.75);
    EXPECT_NEAR (lfo.phase, 0.5, 1e-9);
    runUntil (lfo, b, 0.75, 1.125);
    EXPECT_NEAR (lfo.phase, 0.25, 1e-9);
}

TEST (Lfo, KeySyncedTempoLfoRunsAtTheDivisionRate)
{
    Block b = block (2, 5.0);
    b[LfoField::sync] = 1.0;
    b[LfoField::keySync] = 1.0;
    b[LfoField::division] = 10; // "1/8": 4 cycles per second at 120 BPM
    Lfo lfo;
    // Key sync starts the phase at the phase setting, 0 here, and 0.1 s at 4 Hz then moves it to
    // 0.4.
    lfo.start (b.data(), 1.0, beatsAt (0.3), 0.3);
    runUntil (lfo, b, 0.3, 0.4);
    EXPECT_NEAR (lfo.phase, 0.4, 1e-9);
}

TEST (Lfo, DelayThenLinearFade)
{
    Block b = block (4, 0.01);
    b[LfoField::keySync] = 1.0;
    b[LfoField::delay] = 1.0;
    b[LfoField::fade] = 0.5;
    Lfo lfo;
    lfo.start (b.data(), 1.0, 0.0, 0.0);

    // Output is held at 0 through the 1 s delay, the fade then rises linearly over 0.5 s, so 1.25
    // s is halfway; the tolerance allows two steps of fade, 2 × 16 / 48000 / 0.5 ≈ 0.0013.
    EXPECT_DOUBLE_EQ (runUntil (lfo, b, 0.0, 0.99), 0.0);
    EXPECT_NEAR (runUntil (lfo, b, 0.99, 1.25), 0.5, 2.0 * 16.0 / rate / 0.5);
    EXPECT_DOUBLE_EQ (runUntil (lfo, b, 1.25, 1.6), 1.0);
}

TEST (Lfo, SampleAndHoldChangesOnlyAtCycleEnds)
{
    // A rate of exactly 256 steps of 16 samples per cycle.
    Block b = block (5, 3000.0 / 256.0);
    b[LfoField::keySync] = 1.0;
    Lfo lfo;
    lfo.start (b.data(), 12.0, 0.0, 0.0);
    // The first held value is drawn at start, in [-1, 1).
    const double held = lfo.randCurrent;
    EXPECT_GE (held, -1.0);
    EXPECT_LT (held, 1.0);

    for (int i = 0; i < 255; ++i)
        ASSERT_DOUBLE_EQ (lfo.advance (b.data(), 16.0, rate, 1.0, tempo, 0.0), held);
    // The 256th step crosses the cycle end, draws a new value and keeps the old one as
    // randPrevious.
    const double next = lfo.advance (b.data(), 16.0, rate, 1.0, tempo, 0.0);
    EXPECT_NE (next, held);
    EXPECT_DOUBLE_EQ (lfo.randPrevious, held);
}

TEST (Lfo, WavesBeyondTheTableGlideSmoothly)
{
    Block b = block (9, 10.0);
    b[LfoField::keySync] = 1.0;
    Lfo lfo;
    lfo.start (b.data(), 12.0, 0.0, 0.0);
    double previous = lfo.advance (b.data(), 16.0, rate, 1.0, tempo, 0.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double v = lfo.advance (b.data(), 16.0, rate, 1.0, tempo, 0.0);
        // At most 1.5 × a span of 2 per cycle of 300 steps: no jumps, also across cycle ends.
        EXPECT_LT (std::abs (v - previous), 0.03);
        previous = v;
    }
}

TEST (Lfo, RateScaleSpeedsUpFreeLfos)
{
    Block b = block (2, 1.0);
    b[LfoField::keySync] = 1.0;
    Lfo lfo;
    lfo.start (b.data(), 1.0, 0.0, 0.0);
    // A rate scale of 2 doubles the 1 Hz rate, so 4800 samples (0.1 s) advance the phase 0.2.
    lfo.advance (b.data(), 4800.0, rate, 2.0, tempo, 0.0);
    EXPECT_NEAR (lfo.phase, 0.2, 1e-12);
}

TEST (Lfo, SeedsGiveRepeatableDistinctGenerators)
{
    const Block b = block (5, 1.0);
    Lfo a, again, other;
    a.start (b.data(), 31.0 * 4 + 7, 0.0, 0.0);
    again.start (b.data(), 31.0 * 4 + 7, 0.0, 0.0);
    other.start (b.data(), 31.0 * 4 + 8, 0.0, 0.0);
    // The same seed gives the same generator state, and the next seed gives a different one.
    EXPECT_EQ (a.rng, again.rng);
    EXPECT_NE (a.rng, other.rng);

    // A seed whose product is not finite falls back to the golden-ratio constant, then steps once.
    Lfo huge;
    huge.start (b.data(), std::numeric_limits<double>::infinity(), 0.0, 0.0);
    // The three shifts are one xorshift32 step applied to the fallback constant.
    std::uint32_t expected = 2654435769u;
    expected ^= expected << 13;
    expected ^= expected >> 17;
    expected ^= expected << 5;
    EXPECT_EQ (huge.rng, expected);
}

// Unheard, an LFO skips its wave but keeps its phase, clock and random draws in step, so once
// a route listens it gives what an LFO heard all along gives.
TEST (Lfo, AnUnheardLfoKeepsPaceWithAHeardOne)
{
    for (const double wave : { 0.0, 5.0, 6.0 })
    {
        Block b = block (wave, 7.3);
        b[LfoField::delay] = 0.01;
        b[LfoField::fade] = 0.02;
        Lfo heard, unheard;
        // Waves 0, 5 and 6 are checked, with a delay and a fade so that the fade clock also has to
        // keep pace.
        heard.start (b.data(), 11.0, 0.0, 0.0);
        unheard.start (b.data(), 11.0, 0.0, 0.0);
        for (int i = 1; i <= 500; ++i)
        {
            const double beats = beatsAt (i * 16.0 / rate);
            heard.advance (b.data(), 16.0, rate, 1.0, tempo, beats);
            // The trailing false marks the LFO as unheard, and it returns 0.
            EXPECT_EQ (unheard.advance (b.data(), 16.0, rate, 1.0, tempo, beats, false), 0.0);
        }
        const double beats = beatsAt (501 * 16.0 / rate);
        // The first heard step must give exactly what the LFO heard all along gives, and its
        // generator must have made the same draws.
        EXPECT_EQ (unheard.advance (b.data(), 16.0, rate, 1.0, tempo, beats), heard.advance (b.data(), 16.0, rate, 1.0, tempo, beats)) << wave;
        EXPECT_EQ (unheard.rng, heard.rng) << wave;
    }
}

} // namespace
