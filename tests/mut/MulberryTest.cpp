/*
 * Pins the Mulberry generator to reference values and checks that copies share its state and that
 * gauss gives standard normal numbers from exactly two draws; it also fixes the chaosRate mapping
 * and the nextSeed step.
 */
#include "mut/Mulberry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nyvel::mut
{
namespace
{

// Reference values of the published mulberry32 generator, computed independently.
TEST (Mulberry, FollowsThePublishedSequence)
{
    Mulberry zero (0);
    EXPECT_DOUBLE_EQ (zero(), 0.26642920868471265);
    EXPECT_DOUBLE_EQ (zero(), 0.0003297457005828619);
    EXPECT_DOUBLE_EQ (zero(), 0.2232720274478197);
    EXPECT_DOUBLE_EQ (Mulberry (12345)(), 0.9797282677609473);
}

TEST (Mulberry, CopiesContinueIdentically)
{
    Mulberry a (77);
    a();
    // Copying after one draw carries the advanced state, so both continue in step.
    Mulberry b = a;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (a(), b());
}

TEST (Mulberry, GaussIsStandardNormal)
{
    Mulberry rng (9);
    double sum = 0.0, squares = 0.0;
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i)
    {
        const double g = gauss (rng);
        ASSERT_TRUE (std::isfinite (g));
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.03);
    EXPECT_NEAR (squares / n, 1.0, 0.05);
}

TEST (Mulberry, GaussUsesExactlyTwoDraws)
{
    Mulberry a (5), b (5);
    gauss (a);
    b();
    b();
    // If gauss took any other number of draws, every later draw would shift.
    EXPECT_EQ (a(), b());
}

TEST (ChaosRate, MapsChaosToAFactorBetweenQuarterAndFour)
{
    EXPECT_DOUBLE_EQ (chaosRate (0.5), 1.0);
    EXPECT_DOUBLE_EQ (chaosRate (0.0), 0.25);
    EXPECT_DOUBLE_EQ (chaosRate (1.0), 4.0);
    EXPECT_DOUBLE_EQ (chaosRate (-3.0), 0.25);
    EXPECT_DOUBLE_EQ (chaosRate (7.0), 4.0);
    // The points fit a factor that doubles per quarter of chaos: 0.5 gives 1, 0.75 gives 2, 1.0
    // gives 4; outside 0 to 1 it clamps, and NaN passes through.
    EXPECT_DOUBLE_EQ (chaosRate (0.75), 2.0);
    EXPECT_TRUE (std::isnan (chaosRate (std::numeric_limits<double>::quiet_NaN())));
}

TEST (NextSeed, IsTheLinearCongruentialStep)
{
    // From 0 the step yields its additive constant alone.
    EXPECT_EQ (nextSeed (0u), 1013904223u);
    EXPECT_EQ (nextSeed (1013904223u), 1196435762u);
    EXPECT_EQ (nextSeed (1196435762u), 3519870697u);
}

} // namespace
} // namespace nyvel::mut
