/*
 * Measures spectral shape over Hann-windowed frames that overlap by half: centroid, flatness, and
 * flux between 24 logarithmic bands. Frames run from `first` while they fit inside both `end` and
 * `x`; frames whose magnitude sum is near zero are skipped. Centroid and flatness are averaged
 * with each frame's root-sum-of-squares magnitude as weight, so loud frames count most, and flux
 * is the mean change of the normalised band distribution between counted frames.
 */
#include "mut/Analysis.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nyvel::mut
{

namespace
{

constexpr int kBins = kFrameLength / 2; // bins 1 ... kBins - 1 are measured
constexpr int kBands = 24;

std::array<float, kFrameLength> makeHann()
{
    std::array<float, kFrameLength> w {};
    for (int i = 0; i < kFrameLength; ++i)
        w[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / kFrameLength));
    return w;
}

// Logarithmic band of each bin from 50 Hz to half the sample rate; -1 below 50 Hz.
std::array<int, kBins> bandMap (double sampleRate)
{
    std::array<int, kBins> band {};
    band.fill (-1);
    const double span = std::log (0.5 * sampleRate / 50.0);
    for (int k = 1; k < kBins; ++k)
    {
        const double f = k * sampleRate / kFrameLength;
        if (f >= 50.0)
            band[(std::size_t) k] = std::min (kBands - 1, (int) std::floor (std::log (f / 50.0) * kBands / span));
    }
    return band;
}

} // namespace

const std::array<float, kFrameLength>& hannWindow()
{
    // A function-local static is built once, on first use, and shared by every caller.
    static const std::array<float, kFrameLength> kHann = makeHann();
    return kHann;
}

SpectralShape spectralShape (std::span<const float> x, int first, int end, double sampleRate)
{
    const auto& hann = hannWindow();
    const auto band = bandMap (sampleRate);
    const dsp::BitReversal reversed (kFrameLength);
    std::vector<double> re ((std::size_t) kFrameLength), im ((std::size_t) kFrameLength);
    std::array<double, kBins> mag {};
    std::array<double, kBands> bands {}, previous {};

    SpectralShape shape;
    double centroidSum = 0.0, flatnessSum = 0.0, weightSum = 0.0, fluxSum = 0.0;
    int fluxSteps = 0;
    // The p >= 0 test stops a negative `first` from reading before the signal.
    for (int p = first; p >= 0 && p + kFrameLength <= end && p + kFrameLength <= (int) x.size(); p += kFrameLength / 2)
    {
        // Filled in bit-reversed order, which saves the transform its own reordering pass.
        for (int i = 0; i < kFrameLength; ++i)
            re[(std::size_t) reversed[i]] = (double) (x[(std::size_t) (p + i)] * hann[(std::size_t) i]);
        std::fill (im.begin(), im.end(), 0.0);
        dsp::fftFromReversed (re, im, -1);

        double sum = 0.0, squares = 0.0, weighted = 0.0, logSum = 0.0;
        bands.fill (0.0);
        for (int k = 1; k < kBins; ++k)
        {
            const double m = std::sqrt (re[(std::size_t) k] * re[(std::size_t) k] + im[(std::size_t) k] * im[(std::size_t) k]);
            mag[(std::size_t) k] = m;
            sum += m;
        }
        // The negated comparison also skips a NaN sum.
        if (! (sum > 1e-7))
            continue;

        double bandTotal = 0.0;
        for (int k = 1; k < kBins; ++k)
        {
            const double m = mag[(std::size_t) k];
            squares += m * m;
            weighted += m * (k * sampleRate / kFrameLength);
            logSum += std::log (m + 1e-12);
            if (band[(std::size_t) k] >= 0)
            {
                bands[(std::size_t) band[(std::size_t) k]] += m;
                bandTotal += m;
            }
        }

        // Flux starts from the second counted frame and compares with the last stored band
        // distribution, so the first frame gives no flux.
        if (shape.frames > 0 && bandTotal > 1e-9)
        {
            for (int j = 0; j < kBands; ++j)
                fluxSum += std::abs (bands[(std::size_t) j] / bandTotal - previous[(std::size_t) j]);
            ++fluxSteps;
        }
        if (bandTotal > 1e-9)
            for (int j = 0; j < kBands; ++j)
                previous[(std::size_t) j] = bands[(std::size_t) j] / bandTotal;

        // Flatness is the geometric mean over the arithmetic mean of the magnitudes: 1 for a flat
        // spectrum, near 0 for a few strong peaks.
        const double geometric = std::exp (logSum / (kBins - 1));
        const double weight = std::sqrt (squares);
        // weighted / sum is this frame's centroid in Hz.
        centroidSum += weight * (weighted / sum);
        flatnessSum += weight * (geometric / (sum / (kBins - 1)));
        weightSum += weight;
        ++shape.frames;
    }

    // With no counted frame, centroid and flatness keep their defaults.
    if (weightSum > 0.0)
    {
        shape.centroid = centroidSum / weightSum;
        shape.flatness = flatnessSum / weightSum;
    }
    if (fluxSteps > 0)
        shape.flux = fluxSum / fluxSteps;
    return shape;
}

} // namespace nyvel::mut
