#pragma once

#include "dsp/Fft.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace nyvel::fm::test
{

// Power spectrum of `count` samples (a power of two) from `start`, under a four-term
// Blackman-Harris window: side lobes sit 92 dB down and a pure tone spreads over ±4 bins, so
// leakage cannot pass for distortion or aliasing at the levels measured here.
class PowerSpectrum
{
public:
    PowerSpectrum (const std::vector<float>& samples, std::size_t start, std::size_t count, double sampleRate)
        : rate (sampleRate), size (count), power (count / 2 + 1)
    {
        std::vector<double> re (count), im (count, 0.0);
        for (std::size_t n = 0; n < count; ++n)
        {
            const double t = 2.0 * std::numbers::pi * static_cast<double> (n) / static_cast<double> (count);
            const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
            re[n] = w * samples[start + n];
        }
        nyvel::dsp::fft (re, im, -1);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = re[k] * re[k] + im[k] * im[k];
    }

    double bin (double hz) const { return hz * static_cast<double> (size) / rate; }
    double hz (std::size_t bin) const { return static_cast<double> (bin) * rate / static_cast<double> (size); }

    // Power within ±halfWidth bins of a frequency.
    double around (double hz, int halfWidth = 6) const
    {
        const auto centre = static_cast<long> (std::lround (bin (hz)));
        double sum = 0.0;
        for (long k = centre - halfWidth; k <= centre + halfWidth; ++k)
            if (k >= 0 && k < static_cast<long> (power.size()))
                sum += power[static_cast<std::size_t> (k)];
        return sum;
    }

    // Frequency of the strongest bin above `fromHz`, refined by a parabola through its
    // neighbours in dB.
    double peakHz (double fromHz = 20.0) const
    {
        std::size_t best = static_cast<std::size_t> (bin (fromHz)) + 1;
        for (std::size_t k = best; k + 1 < power.size(); ++k)
            if (power[k] > power[best])
                best = k;
        const double a = std::log (power[best - 1]);
        const double b = std::log (power[best]);
        const double c = std::log (power[best + 1]);
        return hz (best) + 0.5 * (a - c) / (a - 2.0 * b + c) * rate / static_cast<double> (size);
    }

    // Everything that is not a harmonic of f0 (nor within ±halfWidth bins of one, nor below
    // `floorHz`): for a periodic sound, aliasing and other spurious content.
    double offHarmonic (double f0, int halfWidth = 6, double floorHz = 30.0) const
    {
        double sum = 0.0;
        for (std::size_t k = static_cast<std::size_t> (bin (floorHz)); k < power.size(); ++k)
        {
            const double h = bin (f0);
            const double nearest = std::round (static_cast<double> (k) / h) * h;
            if (std::abs (static_cast<double> (k) - nearest) > halfWidth)
                sum += power[k];
        }
        return sum;
    }

    double total() const
    {
        double sum = 0.0;
        for (const double p : power)
            sum += p;
        return sum;
    }

    double rate;
    std::size_t size;
    std::vector<double> power;
};

inline double decibels (double powerRatio)
{
    return 10.0 * std::log10 (powerRatio);
}

} // namespace nyvel::fm::test
