/*
 * Feeds the features analysis synthetic render-shaped signals and checks both its invalid record
 * and what it measures: level, attack, length and release, spectral centroid and flatness,
 * fluctuation, roughness, clipping and dirt. Every signal is silent until the note start, so these
 * tests also fix where measuring begins. stereoFeatures runs after features on the same record and
 * only fills the stereo fields of a valid, audible one.
 */
#include "mut/Analysis.h"
#include "mut/Features.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nyvel::mut
{
namespace
{

using test::kNoteStart;
using test::kRate;
using test::noteSignal;
using test::sine;

// A held note: full level until the note-off at 0.7 s after the start, then a fall of about
// 60 dB per 0.3 s.
double heldThenReleased (double t)
{
    // At 23 per second the fall reaches e^-6.9, about 0.001 or -60 dB, at 0.3 s, and 1 % (-40 dB)
    // at ln(100)/23, about 0.2 s.
    return t < 0.7 ? 1.0 : std::exp (-(t - 0.7) * 23.0);
}

// Gathers the numeric members so one loop can test each listed value for finiteness.
std::vector<double> members (const Features& f)
{
    return { f.peak, f.rms, f.clipFraction, f.spectralFrames, f.attack, f.length, f.releaseDrop, f.sustainRatio,
             f.centroid, f.flatness, f.flux, f.fluctuation, f.roughness, f.aggression, f.dirt, f.motion,
             f.punch, f.sideRatio };
}

// The fixed values every rejected input must produce: zero levels and spectrum, an attack of 1.0,
// a release drop of 99 and no stereo.
void expectInvalidRecord (const Features& f)
{
    EXPECT_TRUE (f.invalid);
    EXPECT_FALSE (f.stereo);
    EXPECT_EQ (f.peak, 0.0);
    EXPECT_EQ (f.rms, 0.0);
    EXPECT_EQ (f.clipFraction, 0.0);
    EXPECT_EQ (f.spectralFrames, 0.0);
    EXPECT_EQ (f.attack, 1.0);
    EXPECT_EQ (f.length, 0.0);
    EXPECT_EQ (f.releaseDrop, 99.0);
    EXPECT_EQ (f.centroid, 0.0);
    EXPECT_EQ (f.dirt, 0.0);
}

TEST (Features, SilenceIsTheInvalidRecord)
{
    expectInvalidRecord (features (std::vector<float> (41600, 0.0f), kRate));
}

TEST (Features, TooShortSignalsAreInvalid)
{
    const auto loud = [] (double t) { return 0.5 * sine (440.0, t); };
    // Exactly 16 samples after the note start.
    expectInvalidRecord (features (noteSignal (loud, kNoteStart + 16), kRate));
    // Three envelope frames after the note start are too few.
    expectInvalidRecord (features (noteSignal (loud, kNoteStart + 4 * 64 - 1), kRate));
    // Four 64-sample envelope frames, 256 samples after the note start, is the shortest signal
    // that is measured.
    const Features four = features (noteSignal (loud, kNoteStart + 4 * 64), kRate);
    EXPECT_FALSE (four.invalid);
    EXPECT_NEAR (four.peak, 0.5, 0.01);
}

TEST (Features, SoundBeforeTheNoteStartIsNotMeasured)
{
    std::vector<float> x (41600, 0.0f);
    for (int i = 0; i < kNoteStart; ++i)
        x[(std::size_t) i] = 0.9f;
    // Loud samples only before the note start leave the measured span silent, so the record is the
    // invalid one.
    expectInvalidRecord (features (x, kRate));
}

TEST (Features, LoudestInTheFirstFrameHasTheShortestAttack)
{
    const Features f = features (noteSignal ([] (double t) { return std::exp (-t * 8.0) * sine (500.0, t); }), kRate);
    ASSERT_FALSE (f.invalid);
    // A decay from the first sample gives the floor of 0.0005 s rather than zero;
    // FiniteOnAnySignal checks the same floor.
    EXPECT_EQ (f.attack, 0.0005);
}

TEST (Features, RampedAttackIsMeasuredFromTenToNinetyPercent)
{
    // Linear rise over 0.2 s: 10 % at 0.02 s and 90 % at 0.18 s.
    const auto ramp = [] (double t) { return std::min (t / 0.2, 1.0) * sine (500.0, t); };
    const Features f = features (noteSignal (ramp), kRate);
    // The tolerance is two envelope frames: 2 * 64 / 32000 = 0.004 s.
    EXPECT_NEAR (f.attack, 0.16, 2.0 * 64 / kRate);
}

TEST (Features, HeldNoteWithRelease)
{
    const Features f = features (noteSignal ([] (double t) { return 0.5 * heldThenReleased (t) * sine (440.0, t); }), kRate);
    ASSERT_FALSE (f.invalid);
    EXPECT_NEAR (f.sustainRatio, 1.0, 0.05);
    // About 60 dB over the 0.3 s after the note-off.
    EXPECT_NEAR (f.releaseDrop, 60.0, 5.0);
    // The envelope falls below 1 % (-40 dB) about 0.2 s after the note-off.
    EXPECT_NEAR (f.length, 0.9, 0.02);
    // A sine of amplitude 0.5 has RMS 0.5/sqrt(2); it is held for 0.7 s of the 1.25 s after the
    // note start, so the power scales by 0.7/1.25 and the faint release adds little.
    EXPECT_NEAR (f.rms, 0.5 / std::sqrt (2.0) * std::sqrt (0.7 / 1.25), 0.03);
    EXPECT_NEAR (f.punch, 0.0, 1.0);
}

TEST (Features, CentroidFollowsPitchAndFlatnessSeparatesToneFromNoise)
{
    const Features low = features (noteSignal ([] (double t) { return 0.5 * sine (500.0, t); }), kRate);
    const Features high = features (noteSignal ([] (double t) { return 0.5 * sine (4000.0, t); }), kRate);
    std::mt19937 gen (3);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    const Features noise = features (noteSignal ([&] (double) { return uniform (gen); }), kRate);

    EXPECT_GT (low.spectralFrames, 10.0);
    EXPECT_NEAR (low.centroid, 500.0, 60.0);
    EXPECT_NEAR (high.centroid, 4000.0, 150.0);
    // White noise spreads evenly up to the 16 kHz Nyquist limit of the 32 kHz rate, so its
    // centroid sits near 8 kHz.
    EXPECT_NEAR (noise.centroid, 8000.0, 800.0);
    EXPECT_LT (low.flatness, 0.1);
    EXPECT_GT (noise.flatness, 0.6);
    EXPECT_GT (noise.dirt, low.dirt + 0.2);
    EXPECT_GT (high.aggression, low.aggression);
}

TEST (Features, TremoloMovesAndSteadyToneDoesNot)
{
    const Features steady = features (noteSignal ([] (double t) { return 0.5 * sine (440.0, t); }), kRate);
    // A 5 Hz tremolo of depth 0.8; dividing by 1.8 keeps the peak at 0.5, the same as the steady
    // tone.
    const Features tremolo = features (noteSignal ([] (double t) { return 0.5 * (1.0 + 0.8 * sine (5.0, t)) / 1.8 * sine (440.0, t); }), kRate);
    EXPECT_LT (steady.fluctuation, 0.01);
    EXPECT_GT (tremolo.fluctuation, 0.1);
    EXPECT_GT (tremolo.motion, steady.motion + 0.05);
}

TEST (Features, BeatingNearSeventyHertzIsRough)
{
    const Features steady = features (noteSignal ([] (double t) { return 0.5 * sine (1000.0, t); }), kRate);
    // Two equal sines 70 Hz apart beat at 70 Hz; the slow pair beats at only 2 Hz and must score
    // far less.
    const Features beating = features (noteSignal ([] (double t) { return 0.25 * (sine (1000.0, t) + sine (1070.0, t)); }), kRate);
    const Features slow = features (noteSignal ([] (double t) { return 0.25 * (sine (1000.0, t) + sine (1002.0, t)); }), kRate);
    EXPECT_LT (steady.roughness, 0.01);
    EXPECT_GT (beating.roughness, 0.3);
    EXPECT_LT (slow.roughness, beating.roughness / 5.0);
}

TEST (Features, ClippedSquareIsDirtyAndCountsClips)
{
    const auto square = [] (double t) { return sine (200.0, t) >= 0.0 ? 0.95 : -0.95; };
    const Features f = features (noteSignal (square), kRate);
    // Every sample sits at plus or minus 0.95, so a clip threshold at or below that counts nearly
    // all of them.
    EXPECT_NEAR (f.clipFraction, 1.0, 0.01);
    const Features soft = features (noteSignal ([] (double t) { return 0.95 * sine (200.0, t); }), kRate);
    EXPECT_GT (f.dirt, soft.dirt);
}

TEST (Features, FiniteOnAnySignal)
{
    std::mt19937 gen (11);
    std::uniform_real_distribution<float> fullScale (-1.0f, 1.0f);
    const auto with = [] (int length, float value) { return std::vector<float> ((std::size_t) length, value); };

    std::vector<std::pair<std::string, std::vector<float>>> signals;
    signals.emplace_back ("silence", with (41600, 0.0f));
    auto impulse = with (41600, 0.0f);
    impulse[(std::size_t) kNoteStart + 100] = 1.0f;
    signals.emplace_back ("impulse", impulse);
    auto noise = with (41600, 0.0f);
    for (float& v : noise)
        v = fullScale (gen);
    signals.emplace_back ("full-scale noise", noise);
    signals.emplace_back ("DC", with (41600, 0.5f));
    signals.emplace_back ("huge DC", with (41600, 3.0e38f));
    auto huge = noise;
    for (float& v : huge)
        v *= 3.0e38f;
    signals.emplace_back ("huge noise", huge);
    signals.emplace_back ("tiny noise", [&] { auto t = noise; for (float& v : t) v *= 1e-30f; return t; }());
    for (const int length : { 0, 1, 2 })
        signals.emplace_back ("length " + std::to_string (length), with (length, 0.5f));
    for (int k = 10; k <= 16; ++k)
        for (const int delta : { -1, 0, 1 })
        {
            auto v = noise;
            // Lengths one below, at and one above each power of two from 1024 to 65536.
            v.resize ((std::size_t) ((1 << k) + delta));
            signals.emplace_back ("noise of 2^" + std::to_string (k) + (delta < 0 ? "-1" : delta > 0 ? "+1" : ""), v);
        }
    auto longNoise = noise;
    // Past 41600 samples the long signal continues as DC at 0.25, up to 100000 samples.
    longNoise.resize (100000, 0.25f);
    signals.emplace_back ("long", longNoise);

    for (const auto& [name, x] : signals)
    {
        Features f = features (x, kRate);
        // Passing the same signal as mid and side also runs the stereo measures on every input.
        stereoFeatures (f, x, x, kRate);
        for (const double m : members (f))
            EXPECT_TRUE (std::isfinite (m)) << name;
        EXPECT_GE (f.attack, 0.0005) << name;
        EXPECT_LE (f.releaseDrop, 99.0) << name;
    }
}

TEST (Features, NonFiniteSamplesOrRatesGiveTheInvalidRecord)
{
    auto x = noteSignal ([] (double t) { return 0.5 * sine (440.0, t); });
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto broken = x;
        broken[20000] = bad;
        expectInvalidRecord (features (broken, kRate));
    }
    // Zero, negative, NaN and absurdly high rates must all be refused.
    for (const double rate : { 0.0, -32000.0, std::numeric_limits<double>::quiet_NaN(), 1e12 })
        expectInvalidRecord (features (x, rate));
}

TEST (StereoFeatures, MonoIsZeroDecibelsAndStereo)
{
    const auto mid = noteSignal ([] (double t) { return 0.5 * sine (440.0, t); });
    Features f = features (mid, kRate);
    stereoFeatures (f, mid, std::vector<float> (mid.size(), 0.0f), kRate);
    EXPECT_TRUE (f.stereo);
    EXPECT_NEAR (f.sideRatio, 0.0, 1e-9);

    Features wide = features (mid, kRate);
    stereoFeatures (wide, mid, mid, kRate);
    // Side equal to mid gives 10*log10(2), about 3.01 dB, and a silent side 0 dB; both fit a ratio
    // of mid-plus-side power to mid power.
    EXPECT_NEAR (wide.sideRatio, 10.0 * std::log10 (2.0), 1e-6);
}

TEST (StereoFeatures, LeavesInvalidAndSilentRecordsAlone)
{
    const std::vector<float> silent (41600, 0.0f);
    Features invalid = features (silent, kRate);
    stereoFeatures (invalid, noteSignal ([] (double t) { return sine (440.0, t); }), silent, kRate);
    // The invalid record stays non-stereo even though a loud mid is passed.
    EXPECT_FALSE (invalid.stereo);

    // Sound only before 0.08 s: nothing in the measured span.
    const auto early = noteSignal ([] (double t) { return t < 0.02 ? sine (440.0, t) : 0.0; });
    Features f = features (early, kRate);
    ASSERT_FALSE (f.invalid);
    stereoFeatures (f, early, early, kRate);
    // The record is valid, yet nothing audible lies where stereo is measured, so the stereo fields
    // stay unset.
    EXPECT_FALSE (f.stereo);
    EXPECT_EQ (f.sideRatio, 0.0);
}

TEST (HannWindow, IsThePeriodicWindowShared)
{
    const auto& w = hannWindow();
    // A periodic 1024-point Hann window: zero at index 0, one at the middle, one half at a
    // quarter, mirror-symmetric so w[1023] equals w[1], and the same table on every call.
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_FLOAT_EQ (w[512], 1.0f);
    EXPECT_FLOAT_EQ (w[256], 0.5f);
    EXPECT_FLOAT_EQ (w[1023], w[1]);
    EXPECT_EQ (&hannWindow(), &w);
}

} // namespace
} // namespace nyvel::mut
