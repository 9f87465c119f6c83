/*
 * Tests LevelMeter, which tracks peak and RMS over every channel and block added to it. Also tests
 * SilenceDetector, which reports silence once every channel has stayed under a threshold for a
 * given number of samples.
 */
#include "render/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using nyvel::render::LevelMeter;
using nyvel::render::SilenceDetector;

TEST (LevelMeter, PeakAndRmsCoverEveryChannelAndBlock)
{
    const std::vector<float> left { 0.5f, -0.5f }, right { 0.0f, -1.0f }, later { 0.0f, 0.0f };
    const float* first[] = { left.data(), right.data() };
    const float* second[] = { later.data(), later.data() };
    LevelMeter meter;
    meter.add (first, 2, 2);
    meter.add (second, 2, 2);
    EXPECT_FLOAT_EQ (meter.peak(), 1.0f);
    // Eight samples over two blocks and two channels: the squares sum to 0.25 + 0.25 + 1 = 1.5,
    // and the peak is |-1| = 1.
    EXPECT_DOUBLE_EQ (meter.rms(), std::sqrt (1.5 / 8.0));
    EXPECT_DOUBLE_EQ (LevelMeter::toDecibels (0.5), 20.0 * std::log10 (0.5));
    EXPECT_TRUE (std::isinf (LevelMeter::toDecibels (0.0)));
}

TEST (LevelMeter, ANanCountsAsInfinitelyLoud)
{
    const std::vector<float> samples { 0.1f, std::numeric_limits<float>::quiet_NaN(), 0.2f };
    const float* channels[] = { samples.data() };
    LevelMeter meter;
    meter.add (channels, 1, 3);
    // A NaN sample must show as an infinite peak.
    EXPECT_TRUE (std::isinf (meter.peak()));
}

TEST (SilenceDetector, NeedsTheWholeHoldBelowTheThresholdOnEveryChannel)
{
    SilenceDetector silence (1.0e-5f, 4);
    std::vector<float> quiet (3, 1.0e-6f), loud (3, 1.0e-6f);
    loud[1] = 2.0e-5f;
    const float* quietBoth[] = { quiet.data(), quiet.data() };
    const float* loudRight[] = { quiet.data(), loud.data() };

    silence.add (quietBoth, 2, 3);
    EXPECT_FALSE (silence.isSilent()) << "3 quiet samples are not yet 4";
    // The count reaches 4 at this block's first sample, but the loud second sample resets it, and
    // the third sample leaves it at 1 when checked.
    silence.add (loudRight, 2, 3);
    EXPECT_FALSE (silence.isSilent()) << "a loud sample on one channel restarts the count";
    silence.add (quietBoth, 2, 3);
    EXPECT_TRUE (silence.isSilent()) << "1 + 3 quiet samples since the loud one";
}
