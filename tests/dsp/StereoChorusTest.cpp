/*
 * Pins down the chorus's delay-line length as a function of the sample rate, including rates that
 * make no sense. It checks the static read's wraparound and linear interpolation on an
 * eight-sample line, across in-range, negative, huge and non-finite positions. It also checks that
 * clear() returns a used instance to the state of a fresh one.
 */
#include "dsp/StereoChorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace nyvel::dsp
{
namespace
{

TEST (StereoChorus, LineHoldsTwentyMilliseconds)
{
    // 48000 × 0.02 s = 960 samples, while 22050.5 × 0.02 = 441.01, which rounds up to 442.
    EXPECT_EQ (StereoChorus (48000.0).length(), 960);
    EXPECT_EQ (StereoChorus (44100.0).length(), 882);
    EXPECT_EQ (StereoChorus (22050.5).length(), 442); // rounded up
}

TEST (StereoChorus, UnusableSampleRatesStillGiveALine)
{
    // Zero, negative, NaN and huge rates must each still give a length between 1 and 2^22 samples.
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1e300 })
    {
        StereoChorus c (rate);
        EXPECT_GE (c.length(), 1) << rate;
        EXPECT_LE (c.length(), 1 << 22) << rate;
    }
}

TEST (StereoChorus, ReadWrapsEveryPositionOntoTheLine)
{
    const std::vector<double> line { 1, 2, 3, 4, 5, 6, 7, 8 };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double position;
        double expected;
    };

    // Positions wrap modulo 8 and interpolate linearly between neighbours: 7.5 blends index 7 (8)
    // with index 0 (1) to get 4.5, and -9.5 wraps to 6.5 to get 7.5.
    const Case cases[] = {
        { 0.0, 1.0 },
        { 2.5, 3.5 },
        { 7.0, 8.0 },
        { 7.5, 4.5 },     // between the last sample and the first
        { -0.5, 4.5 },
        { -8.0, 1.0 },
        { 8.0, 1.0 },
        { 17.25, 2.25 },
        { -9.5, 7.5 },
        { -1e-17, 1.0 },  // 8 - 1e-17 rounds to exactly 8: must not read past the end
        { -1e-310, 1.0 },
        { nan, 1.0 },
        { inf, 1.0 },
        { -inf, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (StereoChorus::read (line, c.position), c.expected) << c.position;

    // At these magnitudes no fraction survives in the double, so only the line's bounds are
    // required.
    for (double huge : { 1e300, -1e300, 3.3e17, -7.1e19 })
    {
        const double v = StereoChorus::read (line, huge);
        EXPECT_TRUE (v >= 1.0 && v <= 8.0) << huge << " read " << v;
    }
}

TEST (StereoChorus, ClearEmptiesTheLinesAndRestartsTheLfo)
{
    StereoChorus used (48000.0);
    StereoChorus fresh (48000.0);
    const auto s = used.settings (0.6, 3.0, 1.0, 0.7);

    for (int n = 0; n < 1500; ++n)
    {
        double l = std::sin (n * 0.05);
        double r = std::cos (n * 0.03);
        used.process (l, r, s);
    }
    // After 1500 samples have filled the lines and moved the LFO, clear() must make the two
    // instances agree bit for bit for the next 2000 samples.
    used.clear();

    for (int n = 0; n < 2000; ++n)
    {
        double l1 = std::sin (n * 0.011), r1 = -l1;
        double l2 = l1, r2 = r1;
        used.process (l1, r1, s);
        fresh.process (l2, r2, s);
        ASSERT_EQ (l1, l2) << n;
        ASSERT_EQ (r1, r2) << n;
    }
}

} // namespace
} // namespace nyvel::dsp
