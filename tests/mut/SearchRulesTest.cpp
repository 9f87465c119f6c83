/*
 * Tests the search rules. planSearch turns directions, a strength and a chaos amount into a
 * SearchPlan: axis count, candidates per pass, target, early-stop level and drift weight.
 * stopAfterPass and runAnotherPass use that plan, the pass count, whether any candidate survived
 * and the best score to decide between stopping and trying again. foldAtTarget and pickWinner
 * choose among scored candidates, treating an overshoot of the target as worse than landing on it.
 */
#include "mut/SearchRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace nyvel::mut
{
namespace
{

const Directions kBrighter { { "bright", 1 } };
const Directions kNone {};

TEST (SearchPlan, FollowsDirectionsStrengthAndChaos)
{
    // One asked axis at strength 1 and chaos 0.5 gives target 2, early stop at 0.75 of the target
    // (1.5) and drift weight 1.
    const SearchPlan click = planSearch (kBrighter, 1.0, 0.5);
    EXPECT_EQ (click.axes, 1);
    EXPECT_EQ (click.candidatesPerPass, 8);
    EXPECT_DOUBLE_EQ (click.target, 2.0);
    EXPECT_DOUBLE_EQ (click.earlyStop, 1.5);
    EXPECT_DOUBLE_EQ (click.driftWeight, 1.0);

    // Zero-strength and unknown axes count as none. That gives 0 axes, 4 candidates per pass,
    // target 0.8 at strength 0.2, and drift weight 2 at chaos 0.
    const SearchPlan free = planSearch ({ { "bright", 0 }, { "warmth", 1 } }, 0.2, 0.0);
    EXPECT_EQ (free.axes, 0);
    EXPECT_EQ (free.candidatesPerPass, 4);
    EXPECT_DOUBLE_EQ (free.target, 0.8);
    EXPECT_DOUBLE_EQ (free.driftWeight, 2.0);

    // The target stays between 0.5 and 2.0 for strengths outside the range. Chaos 1 brings the
    // drift weight to 0, and chaos -2 is held at weight 2.
    EXPECT_DOUBLE_EQ (planSearch (kBrighter, -1.0, 1.0).target, 0.5);
    EXPECT_DOUBLE_EQ (planSearch (kBrighter, 5.0, 1.0).target, 2.0);
    EXPECT_DOUBLE_EQ (planSearch (kBrighter, 5.0, 1.0).driftWeight, 0.0);
    EXPECT_DOUBLE_EQ (planSearch (kBrighter, 5.0, -2.0).driftWeight, 2.0);
}

// passesDone counts the passes already scored, anySurvivor says whether a safe candidate exists,
// and best is the best score so far.
struct PassCase
{
    const char* what;
    bool directed;
    int passesDone;
    bool anySurvivor;
    double best;
    bool stopNow;     // after the pass that was just scored
    bool runAnother;  // when not stopped
};

// Names the case in test listings (the default would print the raw bytes of its pointers).
void PrintTo (const PassCase& c, std::ostream* os)
{
    *os << c.what;
}

class PassRules : public testing::TestWithParam<PassCase>
{
};

TEST_P (PassRules, DecideStopAndNextPass)
{
    const PassCase& c = GetParam();
    const SearchPlan plan = planSearch (c.directed ? kBrighter : kNone, 1.0, 0.5);
    EXPECT_EQ (stopAfterPass (plan, c.anySurvivor, c.best), c.stopNow) << c.what;
    EXPECT_EQ (runAnotherPass (plan, c.passesDone, c.anySurvivor, c.best), c.runAnother) << c.what;
}

// An undirected search ends on its first safe candidate and runs at most two passes. A directed
// search stops early at 1.5, which is 0.75 of target 2. After two passes it runs a third only when
// best is below 0.25 or nothing has survived, and it never runs a fourth.
INSTANTIATE_TEST_SUITE_P (
    Search, PassRules,
    testing::Values (
        PassCase { "undirected: first safe candidate ends it", false, 1, true, 0.0, true, true },
        PassCase { "undirected: nothing yet, second pass", false, 1, false, -1e9, false, true },
        PassCase { "undirected: never a third pass", false, 2, false, -1e9, false, false },
        PassCase { "directed: at 0.75 T after pass 0", true, 1, true, 1.5, true, true },
        PassCase { "directed: just below 0.75 T", true, 1, true, 1.4999, false, true },
        PassCase { "directed: weak best after two passes", true, 2, true, 0.2, false, true },
        PassCase { "directed: fair best after two passes", true, 2, true, 0.3, false, false },
        PassCase { "directed: 0.25 is enough", true, 2, true, 0.25, false, false },
        PassCase { "directed: nothing after two passes", true, 2, false, -1e9, false, true },
        PassCase { "directed: never a fourth pass", true, 3, false, -1e9, false, false }));

TEST (FoldAtTarget, OvershootCountsLessThanLanding)
{
    // Scores up to the target pass through unchanged. Above the target, the overshoot is halved
    // and subtracted: 2.4 gives 2 - 0.4 / 2 = 1.8, and 3.0 gives 2 - 1.0 / 2 = 1.5.
    EXPECT_DOUBLE_EQ (foldAtTarget (1.5, 2.0), 1.5);
    EXPECT_DOUBLE_EQ (foldAtTarget (2.0, 2.0), 2.0);
    EXPECT_DOUBLE_EQ (foldAtTarget (2.4, 2.0), 1.8);
    EXPECT_DOUBLE_EQ (foldAtTarget (3.0, 2.0), 1.5);
    EXPECT_DOUBLE_EQ (foldAtTarget (-1.0, 2.0), -1.0);
}

TEST (PickWinner, LargestFoldedScoreEarlierOnTies)
{
    // An empty list gives -1. With target 2, 2.4 and 1.8 both fold to 1.8, so the earlier one wins
    // either way. 3.0 folds to 1.5 and 2.1 to 1.95, which beats 1.9.
    EXPECT_EQ (pickWinner (std::vector<double> {}, 2.0), -1);
    EXPECT_EQ (pickWinner (std::vector<double> { -5.0 }, 2.0), 0);
    EXPECT_EQ (pickWinner (std::vector<double> { 2.4, 1.8 }, 2.0), 0);
    EXPECT_EQ (pickWinner (std::vector<double> { 1.8, 2.4 }, 2.0), 0);
    EXPECT_EQ (pickWinner (std::vector<double> { 3.0, 1.9, 2.1 }, 2.0), 2);
    EXPECT_EQ (pickWinner (std::vector<double> { 0.0, 0.0, 0.0 }, 2.0), 0);
}

} // namespace
} // namespace nyvel::mut
