#include "shared/OnePole.h"

#include <gtest/gtest.h>

namespace nyvel
{
namespace
{

// Skipping n samples lands where n steps land, for slow and fast glides, short and long skips,
// upward and downward; a skip long enough for stepping to arrive arrives exactly.
TEST (OnePole, SkipLandsWhereSteppingDoes)
{
    for (const double fraction : { 0.0005, 0.002, 0.1, 0.9, 1.0 })
        for (const int samples : { 1, 17, 256, 4096, 200000 })
            for (const double target : { 1.0, -0.25 })
            {
                OnePole stepped (0.3, fraction), skipped (0.3, fraction);
                stepped.setTarget (target);
                skipped.setTarget (target);
                for (int i = 0; i < samples; ++i)
                    stepped.next();
                skipped.skip (samples);
                EXPECT_NEAR (skipped.value(), stepped.value(), 1e-12) << fraction << " " << samples;
                if (stepped.settled())
                {
                    EXPECT_TRUE (skipped.settled()) << fraction << " " << samples;
                }
            }
}

TEST (OnePole, SkipOfNothingLeavesTheValue)
{
    OnePole glide (0.3, 0.01);
    glide.setTarget (1.0);
    glide.skip (0);
    glide.skip (-5);
    EXPECT_EQ (glide.value(), 0.3);
}

} // namespace
} // namespace nyvel
