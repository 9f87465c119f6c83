#include "dsp/Halfband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace nyvel::dsp
{
namespace
{

// Gain in dB of the decimator for a sine at `cycles` per oversampled sample, from the RMS of the
// steady-state output against the input's known RMS.
double gainDb (double cycles)
{
    constexpr int pairs = 40000;
    constexpr int settle = 64;
    constexpr double amplitude = 0.5;

    HalfbandDecimator d;
    double sum = 0.0;

    for (int n = 0; n < pairs; ++n)
    {
        const double w = 2.0 * std::numbers::pi * cycles;
        const double y = d.decimate (amplitude * std::sin (w * (2 * n) + 0.3),
                                     amplitude * std::sin (w * (2 * n + 1) + 0.3));
        if (n >= settle)
            sum += y * y;
    }

    const double rms = std::sqrt (sum / (pairs - settle));
    return 20.0 * std::log10 (rms / (amplitude / std::sqrt (2.0)));
}

TEST (Halfband, MatchesDirectConvolutionAcrossManyRingWraps)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> x (4000);
    for (auto& v : x)
        v = noise (rng);

    const auto& h = halfband();
    HalfbandDecimator d;

    for (size_t n = 0; n < x.size() / 2; ++n)
    {
        const double y = d.decimate (x[2 * n], x[2 * n + 1]);

        double expected = 0.0;
        for (size_t k = 0; k < 31 && k <= 2 * n + 1; ++k)
            expected += h[k] * x[2 * n + 1 - k];

        ASSERT_NEAR (y, expected, 1e-12) << "output " << n;
    }
}

TEST (Halfband, UnityGainAtDc)
{
    HalfbandDecimator d;
    double y = 0.0;
    for (int n = 0; n < 40; ++n)
        y = d.decimate (0.75, 0.75);
    EXPECT_NEAR (y, 0.75, 1e-15);
}

TEST (Halfband, PassbandRippleStaysWithinFiveHundredthsOfADecibel)
{
    // Up to 0.15 cycles per oversampled sample: 0.3 of the output rate (14.4 kHz at 48 kHz).
    double lowest = 0.0;
    double highest = -100.0;
    for (double f = 0.005; f <= 0.15 + 1e-9; f += 0.005)
    {
        const double g = gainDb (f);
        lowest = std::min (lowest, g);
        highest = std::max (highest, g);
    }

    RecordProperty ("passband_min_db", std::to_string (lowest));
    RecordProperty ("passband_max_db", std::to_string (highest));
    EXPECT_GT (lowest, -0.05);
    EXPECT_LT (highest, 0.01);
}

TEST (Halfband, StopbandRejectsAtLeastSeventyFourDecibels)
{
    // From 0.32 cycles per oversampled sample: everything that would fold below 0.36 of the
    // output rate.
    double worst = -400.0;
    for (double f = 0.32; f < 0.4951; f += 0.0025)
        worst = std::max (worst, gainDb (f));

    RecordProperty ("stopband_worst_db", std::to_string (worst));
    EXPECT_LT (worst, -74.0);
}

TEST (Halfband, TransitionBandSitsWhereTheWindowedSincPutsIt)
{
    struct Case
    {
        double cycles;
        double db;
    };

    const Case cases[] = {
        { 0.175, -0.440 },
        { 0.2, -2.075 },
        { 0.225, -6.020 }, // the sinc's cutoff: 0.45 of the output Nyquist rate
        { 0.24, -9.972 },
        { 0.26, -17.744 },
        { 0.28, -29.564 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (gainDb (c.cycles), c.db, 0.02) << c.cycles;
}

TEST (Halfband, ClearForgetsTheHistory)
{
    HalfbandDecimator used;
    for (int n = 0; n < 50; ++n)
        used.decimate (0.9, -0.4);
    used.clear();

    HalfbandDecimator fresh;
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ (used.decimate (n * 0.01, -n * 0.02), fresh.decimate (n * 0.01, -n * 0.02)) << n;
}

} // namespace
} // namespace nyvel::dsp
