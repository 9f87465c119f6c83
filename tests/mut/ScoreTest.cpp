/*
 * Tests score, which rates a candidate's Features against a reference's for a set of Directions
 * and a drift weight. It also tests safe, which decides whether a candidate measurement is
 * plausible, with or without a reference. reference() is the baseline that every test varies. The
 * score tests pin down axis progress, the clamp and averaging of that progress, and the level and
 * brightness penalties. The safe tests are a parameterised table placed on each side of each
 * threshold.
 */
#include "mut/Score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace nyvel::mut
{
namespace
{

// A plain, healthy measurement to vary from.
Features reference()
{
    Features f;
    f.peak = 0.5;
    f.rms = 0.2;
    f.spectralFrames = 40;
    f.attack = 0.01;
    f.length = 1.0;
    f.releaseDrop = 30.0;
    f.sustainRatio = 0.5;
    f.centroid = 1000.0;
    f.flatness = 0.01;
    f.motion = 0.1;
    f.punch = 3.0;
    f.dirt = 0.2;
    return f;
}

TEST (Score, EmptyOrUnknownDirectionsScoreZero)
{
    Features wild = reference();
    wild.centroid = 9000.0;
    wild.rms = 0.001;
    wild.dirt = 1.0;
    // With no directions, or only unknown or zero-strength axes, the score is exactly 0. This
    // holds even for a very different candidate and a nonzero drift weight.
    EXPECT_EQ (score (wild, reference(), {}, 1.0), 0.0);
    EXPECT_EQ (score (wild, reference(), { { "warmth", 1 }, { "len", 0 } }, 2.0), 0.0);
}

TEST (Score, EachAxisRewardsTheAskedWay)
{
    struct Move
    {
        const char* axis;
        void (*apply) (Features&);
    };
    const Move moves[] {
        { "bright", [] (Features& f) { f.centroid *= 2.0; } },
        { "move", [] (Features& f) { f.motion *= 3.0; } },
        { "len", [] (Features& f) { f.length *= 2.0; f.releaseDrop -= 10.0; } },
        { "aggr", [] (Features& f) { f.punch += 3.0; f.attack /= 2.0; } },
        { "dirt", [] (Features& f) { f.dirt += 0.1; } },
    };
    for (const Move& m : moves)
    {
        Features more = reference();
        m.apply (more);
        // A drift weight of 0 isolates the axis itself. Each axis must give progress above 0.5
        // when asked upward, and the exact negative of that when asked downward.
        const double up = score (more, reference(), { { m.axis, 1 } }, 0.0);
        const double down = score (more, reference(), { { m.axis, -1 } }, 0.0);
        EXPECT_GT (up, 0.5) << m.axis;
        EXPECT_DOUBLE_EQ (down, -up) << m.axis;
    }
}

TEST (Score, ProgressIsClampedAndAveraged)
{
    Features far = reference();
    far.centroid = 64000.0; // six octaves: progress 12, clamped to 3
    // Brightness is asked here, so the drift weight of 1 adds no penalty and the clamped progress
    // of 3 is the whole score.
    EXPECT_DOUBLE_EQ (score (far, reference(), { { "bright", 1 } }, 1.0), 3.0);
    // Bright 3 and an unchanged dirt 0 average to 1.5.
    EXPECT_DOUBLE_EQ (score (far, reference(), { { "bright", 1 }, { "dirt", 1 } }, 1.0), 1.5);
}

TEST (Score, UnmeasurableProgressCountsAsNoMove)
{
    Features zeroLength = reference();
    zeroLength.length = 0.0;
    Features cand = reference();
    cand.dirt += 0.09;
    // "len" cannot be formed against a zero length: 0, but it still counts as an axis.
    EXPECT_NEAR (score (cand, zeroLength, { { "len", 1 }, { "dirt", 1 } }, 0.0), 0.5, 1e-9);
}

TEST (Score, LevelChangesUpToAFactorTwoAreFree)
{
    Features louder = reference();
    // The 1e-6 offsets put rms exactly a factor of two above the reference, measured on levels
    // offset by 1e-6. That is the edge of the free band, so with dirt unchanged the score stays 0.
    louder.rms = (reference().rms + 1e-6) * 2.0 - 1e-6;
    EXPECT_NEAR (score (louder, reference(), { { "dirt", 1 } }, 0.0), 0.0, 1e-9);
    louder.rms = (reference().rms + 1e-6) * 8.0 - 1e-6;
    // At a factor of 8 the level penalty alone brings the score to -0.5.
    EXPECT_NEAR (score (louder, reference(), { { "dirt", 1 } }, 0.0), -0.5, 1e-9);
}

TEST (Score, UnaskedBrightnessDriftIsPenalised)
{
    const Directions longer { { "len", 1 } };
    Features quarter = reference();
    quarter.centroid = 1000.0 * std::exp2 (0.25);
    // A quarter octave of unasked brightness drift costs nothing, even at a drift weight of 1.5.
    EXPECT_NEAR (score (quarter, reference(), longer, 1.5), 0.0, 1e-9);

    Features far = reference();
    far.centroid = 1000.0 * std::exp2 (1.25);
    // 1.25 octaves brighter at weight 1.5 gives -3, and 3 octaves darker at weight 1 gives -2.
    // Both directions of drift are penalised.
    EXPECT_NEAR (score (far, reference(), longer, 1.5), -3.0, 1e-9);
    Features darker = reference();
    darker.centroid = 1000.0 * std::exp2 (-3.0);
    EXPECT_NEAR (score (darker, reference(), longer, 1.0), -2.0, 1e-9);

    // Asked brightness is never penalised, and only the first "bright" entry counts.
    EXPECT_GT (score (far, reference(), { { "bright", 1 }, { "len", 1 } }, 2.0), 0.0);
    // Only the first "bright" entry counts, and it has strength 0, so brightness is treated as
    // unasked. The 1.25-octave drift then costs -2 at weight 1.
    EXPECT_NEAR (score (far, reference(), { { "bright", 0 }, { "bright", 1 }, { "len", 1 } }, 1.0), -2.0, 1e-9);
}

// One row of the safe table. change edits both the candidate and the reference from the baseline,
// withRef chooses whether safe receives the reference or nullptr, and expected is the verdict.
struct SafeCase
{
    const char* what;
    void (*change) (Features& cand, Features& ref);
    bool withRef;
    bool expected;
};

// Names the case in test listings (the default would print the raw bytes of its pointers).
void PrintTo (const SafeCase& c, std::ostream* os)
{
    *os << c.what;
}

class Safe : public testing::TestWithParam<SafeCase>
{
};

TEST_P (Safe, JudgesPlausibility)
{
    const SafeCase& c = GetParam();
    Features cand = reference(), ref = reference();
    c.change (cand, ref);
    // safe takes pointers, so "without reference" is expressed by passing nullptr.
    EXPECT_EQ (safe (&cand, c.withRef ? &ref : nullptr), c.expected) << c.what;
}

// Each row sits just across a threshold. Peak 0.0149 and length 0.039 fail. Rms 0.0159 fails and
// 0.0161 passes, against 8 % of 0.2, which is 0.016. With a silent or absent reference the floor
// is 0.0025. Clipping or width beyond the plain limit passes only when the reference shows the
// same trait. The last row passes because only the candidate is stereo.
INSTANTIATE_TEST_SUITE_P (
    Score, Safe,
    testing::Values (
        SafeCase { "healthy", [] (Features&, Features&) {}, true, true },
        SafeCase { "healthy without reference", [] (Features&, Features&) {}, false, true },
        SafeCase { "invalid", [] (Features& c, Features&) { c.invalid = true; }, true, false },
        SafeCase { "NaN centroid", [] (Features& c, Features&) { c.centroid = std::nan (""); }, true, false },
        SafeCase { "infinite peak", [] (Features& c, Features&) { c.peak = INFINITY; }, true, false },
        SafeCase { "too quiet a peak", [] (Features& c, Features&) { c.peak = 0.0149; }, true, false },
        SafeCase { "too short", [] (Features& c, Features&) { c.length = 0.039; }, true, false },
        SafeCase { "no spectral frame", [] (Features& c, Features&) { c.spectralFrames = 0; }, true, false },
        SafeCase { "below 8 % of the reference level", [] (Features& c, Features& r) { r.rms = 0.2; c.rms = 0.0159; }, true, false },
        SafeCase { "just above 8 % of the reference level", [] (Features& c, Features& r) { r.rms = 0.2; c.rms = 0.0161; }, true, true },
        SafeCase { "silent reference floor", [] (Features& c, Features& r) { r.rms = 0.0; c.rms = 0.0024; }, true, false },
        SafeCase { "silent reference floor met", [] (Features& c, Features& r) { r.rms = 0.0; c.rms = 0.0025; }, true, true },
        SafeCase { "absolute floor without reference", [] (Features& c, Features&) { c.rms = 0.0024; }, false, false },
        SafeCase { "clipping", [] (Features& c, Features&) { c.clipFraction = 0.46; }, true, false },
        SafeCase { "clipping like the reference", [] (Features& c, Features& r) { r.clipFraction = 0.3; c.clipFraction = 0.55; }, true, true },
        SafeCase { "clipping without reference", [] (Features& c, Features&) { c.clipFraction = 0.46; }, false, false },
        SafeCase { "too wide", [] (Features& c, Features& r) { c.stereo = r.stereo = true; c.sideRatio = 3.1; }, true, false },
        SafeCase { "as wide as a wide reference", [] (Features& c, Features& r) { c.stereo = r.stereo = true; r.sideRatio = 4.0; c.sideRatio = 5.5; }, true, true },
        SafeCase { "width unknown on one side", [] (Features& c, Features&) { c.stereo = true; c.sideRatio = 10.0; }, true, true }));

TEST (Safe, NullCandidateIsUnsafe)
{
    const Features ref = reference();
    // A missing candidate is unsafe even when a valid reference is given.
    EXPECT_FALSE (safe (nullptr, &ref));
}

} // namespace
} // namespace nyvel::mut
