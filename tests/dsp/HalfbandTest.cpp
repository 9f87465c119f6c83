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

    const double w = 2.0 * std::numbers::pi * cycles;
    std::vector<float> x (2 * pairs);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin (w * (double) i + 0.3));
    std::vector<double> y (pairs);
    HalfbandDecimator d;
    d.process (x.data(), y.data(), pairs);

    double sum = 0.0;
    for (int n = settle; n < pairs; ++n)
        sum += y[(std::size_t) n] * y[(std::size_t) n];

    const double rms = std::sqrt (sum / (pairs - settle));
    return 20.0 * std::log10 (rms / (amplitude / std::sqrt (2.0)));
}

std::vector<float> noise (std::size_t samples)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x (samples);
    for (auto& v : x)
        v = uniform (rng);
    return x;
}

// Each output is the direct convolution summed from the newest sample back, to the bit, however
// the stream is cut into blocks: single frames, odd sizes, and blocks longer than one pass.
TEST (Halfband, MatchesDirectConvolutionWhateverTheBlockSizes)
{
    const std::vector<float> x = noise (6000);
    const auto& h = halfband();
    std::vector<double> expected (x.size() / 2);
    for (std::size_t n = 0; n < expected.size(); ++n)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < 31; ++k)
            sum += h[k] * (k <= 2 * n + 1 ? (double) x[2 * n + 1 - k] : 0.0);
        expected[n] = sum;
    }

    for (const std::vector<int>& sizes : { std::vector<int> { 1 }, { 7, 1, 64, 3, 200 }, { 1000 }, { 63, 65, 2 } })
    {
        HalfbandDecimator d;
        std::vector<double> y (expected.size());
        std::size_t done = 0;
        for (std::size_t i = 0; done < y.size(); ++i)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) sizes[i % sizes.size()], y.size() - done);
            d.process (x.data() + 2 * done, y.data() + done, n);
            done += (std::size_t) n;
        }
        for (std::size_t n = 0; n < y.size(); ++n)
            ASSERT_EQ (y[n], expected[n]) << "output " << n << " with blocks from " << sizes.front();
    }
}

TEST (Halfband, UnityGainAtDc)
{
    HalfbandDecimator d;
    const std::vector<float> x (80, 0.75f);
    std::vector<double> y (40);
    d.process (x.data(), y.data(), 40);
    EXPECT_NEAR (y.back(), 0.75, 1e-15);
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
    const std::vector<float> x = noise (100);
    HalfbandDecimator used;
    std::vector<double> scrap (50);
    used.process (x.data(), scrap.data(), 50);
    used.clear();

    HalfbandDecimator fresh;
    std::vector<double> a (40), b (40);
    used.process (x.data() + 20, a.data(), 40);
    fresh.process (x.data() + 20, b.data(), 40);
    EXPECT_EQ (a, b);
}

} // namespace
} // namespace nyvel::dsp
