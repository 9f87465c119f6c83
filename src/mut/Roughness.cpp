#include "mut/Analysis.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nyvel::mut
{

namespace
{

constexpr int kLength = 16384;
constexpr int kHalf = kLength / 2;
constexpr int kDecimation = kLength / kFrameLength; // envelope samples per modulation-spectrum sample
constexpr double kRoughestRate = 70.0;              // Hz of amplitude modulation heard as roughest

struct Band
{
    double low, high; // Hz, high exclusive
};

constexpr std::array<Band, 4> kBands { { { 80.0, 400.0 }, { 400.0, 1200.0 }, { 1200.0, 3500.0 }, { 3500.0, 10000.0 } } };

// Sum of the squared window, times the frame length: the power of a unit-depth modulation.
constexpr double kModulationScale = 393216.0;

} // namespace

double roughness (std::span<const float> x, int start, double sampleRate)
{
    if (start < 0 || (long long) x.size() < (long long) start + kLength)
        return 0.0;

    // Every transform here is filled in bit-reversed order, saving it its own reordering pass.
    const dsp::BitReversal reversed (kLength);
    const dsp::BitReversal reversedShort (kFrameLength);
    std::vector<double> re ((std::size_t) kLength), im ((std::size_t) kLength, 0.0);
    for (int i = 0; i < kLength; ++i)
        re[(std::size_t) reversed[i]] = x[(std::size_t) (start + i)];
    dsp::fftFromReversed (re, im, -1);

    double total = 0.0;
    for (int k = 1; k < kHalf; ++k)
        total += re[(std::size_t) k] * re[(std::size_t) k] + im[(std::size_t) k] * im[(std::size_t) k];
    if (! (total > 1e-12))
        return 0.0;

    const auto& hann = hannWindow();
    const double binHz = sampleRate / kLength;
    // Weight of each modulation frequency: one octave wide on a log scale around the roughest
    // rate. The envelope runs at sampleRate / 16 over 1024 points: the same bin spacing as above.
    std::array<double, kFrameLength / 2> weight {};
    for (int k = 1; k < kFrameLength / 2; ++k)
    {
        const double octaves = std::log2 (k * binHz / kRoughestRate);
        weight[(std::size_t) k] = std::exp (-0.5 * octaves * octaves);
    }
    std::vector<double> zr ((std::size_t) kLength), zi ((std::size_t) kLength);
    std::vector<double> envelope ((std::size_t) kFrameLength);
    std::vector<double> yr ((std::size_t) kFrameLength), yi ((std::size_t) kFrameLength);
    double result = 0.0;
    for (const Band& band : kBands)
    {
        // The positive-frequency half of the band, doubled: its inverse is the analytic signal.
        std::fill (zr.begin(), zr.end(), 0.0);
        std::fill (zi.begin(), zi.end(), 0.0);
        double bandEnergy = 0.0;
        for (int k = 1; k < kHalf; ++k)
        {
            const double f = k * binHz;
            if (f < band.low || f >= band.high)
                continue;
            zr[(std::size_t) reversed[k]] = 2.0 * re[(std::size_t) k];
            zi[(std::size_t) reversed[k]] = 2.0 * im[(std::size_t) k];
            bandEnergy += re[(std::size_t) k] * re[(std::size_t) k] + im[(std::size_t) k] * im[(std::size_t) k];
        }
        if (bandEnergy < 1e-4 * total)
            continue;
        dsp::fftFromReversed (zr, zi, 1);

        double mean = 0.0;
        for (int m = 0; m < kFrameLength; ++m)
        {
            double sum = 0.0;
            for (int i = m * kDecimation; i < (m + 1) * kDecimation; ++i)
                sum += std::sqrt (zr[(std::size_t) i] * zr[(std::size_t) i] + zi[(std::size_t) i] * zi[(std::size_t) i]);
            // |z| / kLength is the band's amplitude envelope (the inverse transform is unscaled).
            envelope[(std::size_t) m] = sum / ((double) kLength * kDecimation);
            mean += envelope[(std::size_t) m];
        }
        mean /= kFrameLength;
        if (mean < 1e-9)
            continue;

        for (int m = 0; m < kFrameLength; ++m)
            yr[(std::size_t) reversedShort[m]] = hann[(std::size_t) m] * (envelope[(std::size_t) m] - mean);
        std::fill (yi.begin(), yi.end(), 0.0);
        dsp::fftFromReversed (yr, yi, -1);

        double weighted = 0.0;
        for (int k = 1; k < kFrameLength / 2; ++k)
            weighted += (yr[(std::size_t) k] * yr[(std::size_t) k] + yi[(std::size_t) k] * yi[(std::size_t) k]) * weight[(std::size_t) k];
        result += (bandEnergy / total) * std::sqrt (2.0 * weighted / kModulationScale) / mean;
    }
    return result;
}

} // namespace nyvel::mut
