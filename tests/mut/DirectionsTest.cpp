/*
 * Checks how a Directions list of axis-name and value pairs is read: dirOf gives the sign of the
 * first entry for an axis, and active counts each of the five named axes whose first entry is
 * nonzero.
 */
#include "mut/Directions.h"

#include <gtest/gtest.h>

namespace nyvel::mut
{
namespace
{

TEST (Directions, DirOfReadsTheSignOfTheFirstEntry)
{
    const Directions dirs { { "len", -3 }, { "bright", 1 }, { "len", 1 }, { "move", 0 }, { "warmth", 1 } };
    // The -3 reads as -1, and the later len entry of 1 is ignored.
    EXPECT_EQ (dirOf (dirs, "len"), -1);
    EXPECT_EQ (dirOf (dirs, "bright"), 1);
    EXPECT_EQ (dirOf (dirs, "move"), 0);
    EXPECT_EQ (dirOf (dirs, "dirt"), 0);
    EXPECT_EQ (dirOf (dirs, "warmth"), 1);
    EXPECT_EQ (dirOf ({}, "bright"), 0);
}

TEST (Directions, ActiveCountsOnlyTheFiveAxesOnce)
{
    EXPECT_EQ (active ({}), 0);
    EXPECT_EQ (active ({ { "warmth", 1 }, { "bright", 0 } }), 0);
    EXPECT_EQ (active ({ { "len", 1 }, { "len", -1 }, { "aggr", -1 } }), 2);
    EXPECT_EQ (active ({ { "bright", 1 }, { "move", 1 }, { "len", 1 }, { "aggr", -1 }, { "dirt", -1 } }), 5);
    // A first len entry of 0 hides the later 1, so nothing counts.
    EXPECT_EQ (active ({ { "len", 0 }, { "len", 1 } }), 0);
}

} // namespace
} // namespace nyvel::mut
