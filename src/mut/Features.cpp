/*
 * Measures one rendered note. From the samples after note-on it takes peak, RMS and clip count,
 * then builds a 64-sample RMS envelope from which attack, audible length, release drop, sustain
 * ratio, punch and fluctuation follow; spectral shape and roughness come from the Analysis
 * functions on the full signal. These raw measures are blended into dirt, aggression and motion
 * scores. Any failed check returns the fixed invalid record, and stereoFeatures adds a side ratio
 * afterwards only to valid records.
 */
#include "mut/Features.h"

#include "mut/Analysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nyvel::mut
{

namespace
{

constexpr int kHop = 64;               // samples per envelope frame
constexpr double kNoteOn = 0.05;       // seconds, as rendered
constexpr double kNoteOff = 0.75;      // seconds, as rendered
constexpr double kClipLevel = 0.89;

// Rounds half up: 2.5 gives 3, −2.5 gives −2.
int nint (double v)
{
    return (int) std::floor (v + 0.5);
}

double clamp01 (double v)
{
    return std::clamp (v, 0.0, 1.0);
}

// A rate the frame arithmetic can work with; others leave nothing to measure.
bool usableRate (double sampleRate)
{
    // NaN fails both comparisons, so it counts as unusable.
    return sampleRate >= 1000.0 && sampleRate <= 1.0e6;
}

// Share of the loud samples that sit near the top: high for square-like, clipped waves.
double squareness (std::span<const float> held)
{
    std::vector<float> magnitude (held.size());
    std::transform (held.begin(), held.end(), magnitude.begin(), [] (float v) { return std::abs (v); });
    std::vector<float> sorted = magnitude;
    // Index at the 99.9th percentile: 10001 samples give element 9990, so q is a near-peak level
    // that ignores a few spikes.
    const auto nth = sorted.begin() + (std::ptrdiff_t) ((double) (sorted.size() - 1) * 0.999);
    std::nth_element (sorted.begin(), nth, sorted.end());
    const double q = *nth;

    long loud = 0, top = 0;
    for (const float m : magnitude)
    {
        // Loud means above 5% of q, and top means above 89% of q.
        if (m > 0.05 * q)
        {
            ++loud;
            top += m > 0.89 * q;
        }
    }
    return loud > 0 ? (double) top / (double) loud : 0.0;
}

// Short-term wobble of the log envelope over the held frames [c0, c1).
double fluctuation (const std::vector<double>& e, double peak, int c0, int c1, double sampleRate)
{
    const int frames = (int) e.size();
    if (c1 - c0 < 3)
        return 0.0;
    double held = 0.0;
    for (int k = c0; k < c1; ++k)
        held += e[(std::size_t) k];
    if (! (held / (c1 - c0) > 1e-7))
        return 0.0;

    std::vector<double> logEnv (e.size());
    for (std::size_t k = 0; k < e.size(); ++k)
        logEnv[k] = std::log (e[k] + 0.001 * peak);
    const auto meanOver = [&] (int from, int to) {
        double sum = 0.0;
        for (int k = from; k <= to; ++k)
            sum += logEnv[(std::size_t) k];
        return sum / (to - from + 1);
    };

    // At 48 kHz the short window is round(7.5) = 8 frames and the long one 75 frames on each side.
    const int shortWidth = nint (0.01 * sampleRate / kHop);
    const int longWidth = nint (0.1 * sampleRate / kHop);
    double squares = 0.0;
    int counted = 0;
    for (int k = c0; k < c1; ++k)
    {
        if (e[(std::size_t) k] < 0.01 * peak)
            continue;
        // Short-window mean minus long-window mean, both clipped to the envelope; the result is
        // the RMS of that difference in natural-log units.
        const double d = meanOver (std::max (0, k - shortWidth), std::min (k + shortWidth, frames - 1))
                       - meanOver (std::max (0, k - longWidth), std::min (k + longWidth, frames - 1));
        squares += d * d;
        ++counted;
    }
    return counted > 0 ? std::sqrt (squares / counted) : 0.0;
}

// RMS of consecutive 64-sample frames from the note start.
std::vector<double> envelope (std::span<const float> held, int frames)
{
    std::vector<double> e ((std::size_t) frames);
    for (int k = 0; k < frames; ++k)
    {
        double sum = 0.0;
        for (int i = 0; i < kHop; ++i)
        {
            const double v = held[(std::size_t) (kHop * k + i)];
            sum += v * v;
        }
        e[(std::size_t) k] = std::sqrt (sum / kHop);
    }
    return e;
}

// The transient's peak (from the attack frame a) against the level that settles after it, in
// dB; q is the note-off frame.
double punch (const std::vector<double>& e, int a, int q, double r)
{
    const int frames = (int) e.size();
    // At 48 kHz and attack frame a: transient window a … a+30, settled window from a+60 to min(q,
    // a+187).
    const int w = std::min (a + (int) std::ceil (0.04 * r / kHop), frames);
    int z = a + (int) std::floor (0.08 * r / kHop);
    int y = std::min (q, a + (int) std::floor (0.25 * r / kHop));
    // A settled window this short, as after an early note-off, falls back to up to 16 frames
    // before max(w+4, q), starting no earlier than w.
    if (y - z <= 3)
    {
        y = std::min (std::max (w + 4, q), frames);
        z = std::max (y - 16, w);
    }
    double transient = 0.0;
    for (int k = a; k < w; ++k)
        transient = std::max (transient, e[(std::size_t) k]);
    double settled = 0.0;
    const int settledEnd = std::min (y, frames);
    for (int k = z; k < settledEnd; ++k)
        settled += e[(std::size_t) k];
    if (settledEnd > z)
        settled /= settledEnd - z;
    // The 1e-9 terms keep silent spans finite; the ratio is limited to −12 … 36 dB.
    return std::clamp (20.0 * std::log10 ((transient + 1e-9) / (settled + 1e-9)), -12.0, 36.0);
}

} // namespace

Features invalidFeatures()
{
    Features f;
    f.attack = 1.0;
    // 99 lies above the 90 dB limit a measured release drop can reach.
    f.releaseDrop = 99.0;
    f.invalid = true;
    return f;
}

Features features (std::span<const float> x, double r)
{
    if (! usableRate (r))
        return invalidFeatures();
    const int n = (int) std::min<std::size_t> (x.size(), (std::size_t) 1 << 30);
    // At 48 kHz the held part starts at sample 2400, and note-off is sample 36000 or the end if
    // shorter.
    const int s = nint (kNoteOn * r);
    const int h = std::min (n, nint (kNoteOff * r));
    if (n <= s + 16)
        return invalidFeatures();

    Features f;
    const std::span<const float> held = x.subspan ((std::size_t) s, (std::size_t) (n - s));
    double squares = 0.0;
    long clipped = 0;
    for (const float v : held)
    {
        const double a = std::abs ((double) v);
        f.peak = std::max (f.peak, a);
        squares += a * a;
        clipped += a > kClipLevel;
    }
    f.rms = std::sqrt (squares / (double) held.size());
    const int frames = (n - s) / kHop;
    // The negated peak test also rejects NaN; three or fewer frames are too few to measure.
    if (! (f.peak > 0.0) || ! std::isfinite (f.peak) || ! std::isfinite (f.rms) || frames <= 3)
        return invalidFeatures();

    const std::vector<double> e = envelope (held, frames);
    const double top = *std::max_element (e.begin(), e.end());
    if (! (top > 0.0))
        return invalidFeatures();

    const auto firstFrom = [&] (int from, double level) {
        for (int k = from; k < frames; ++k)
            if (e[(std::size_t) k] >= level)
                return k;
        return -1;
    };
    // a is the first frame at 10% of the top, b the first from a at 90%; 15 frames apart at 48 kHz
    // give 0.02 s, floored at 0.5 ms.
    const int a = std::max (0, firstFrom (0, 0.1 * top));
    const int b = std::max (0, firstFrom (a, 0.9 * top));
    f.attack = std::max ((b - a) * kHop / r, 0.0005);

    int audible = 1;
    for (int k = frames - 1; k >= 0; --k)
        if (e[(std::size_t) k] > 0.01 * top)
        {
            audible = k + 1;
            break;
        }
    // Length runs to the last frame above 1% of the top, or one frame when none is.
    f.length = std::max (kHop * audible / r, 0.002);

    // q is note-off as a frame of the held part; u is 0.3 s later, capped at the last frame.
    const int q = std::clamp ((int) std::floor ((double) (h - s) / kHop), 0, frames - 1);
    const int u = std::min (q + (int) std::floor (0.3 * r / kHop), frames - 1);
    const double atOff = e[(std::size_t) q];
    f.releaseDrop = std::clamp (20.0 * std::log10 ((atOff + 1e-9) / (e[(std::size_t) u] + 1e-9)), 0.0, 90.0);
    f.sustainRatio = std::clamp ((atOff + 1e-9) / (top + 1e-9), 0.0, 1.0);

    f.punch = punch (e, a, q, r);

    // Spectral analysis starts half a frame past the attack, in absolute samples, no earlier than
    // note-on and no later than kFrameLength before note-off.
    const int firstFrame = std::max (s, std::min (h - kFrameLength, nint (r * f.attack) + s + kFrameLength / 2));
    const SpectralShape shape = spectralShape (x.first ((std::size_t) n), firstFrame, h, r);
    f.spectralFrames = shape.frames;
    f.centroid = shape.centroid;
    f.flatness = shape.flatness;
    f.flux = shape.flux;

    const int c0 = std::min ((int) std::floor (0.08 * r / kHop), frames - 1);
    const int c1 = std::min (std::max (q, c0 + 8), frames);
    f.fluctuation = fluctuation (e, top, c0, c1, r);
    f.roughness = roughness (x.first ((std::size_t) n), nint (0.08 * r) + s, r);

    // Weights sum to 1 and each term is clamped, so dirt stays in [0, 1]; flatness 0.001 adds
    // nothing to its term, flatness 1 fills it.
    f.dirt = 0.15 * clamp01 (2.0 * squareness (held)) + 0.3 * clamp01 (2.0 * f.roughness)
           + 0.55 * clamp01 (std::log10 (f.flatness + 1e-6) / 3.0 + 1.0);
    // Weights sum to 1: the level term runs from −48 dB (0) to −12 dB (1), attack from 1 ms (1) to
    // 1.024 s (0), centroid from 120 Hz (0) to 7680 Hz (1).
    f.aggression = 0.2 * clamp01 (2.0 * f.roughness)
                 + 0.26 * clamp01 ((20.0 * std::log10 (f.rms + 1e-9) + 48.0) / 36.0)
                 + 0.32 * clamp01 (1.0 - std::log2 (std::max (f.attack, 0.001) / 0.001) / 10.0)
                 + 0.22 * clamp01 (std::log2 (std::max (f.centroid, 50.0) / 120.0) / 6.0);
    // Flux is not clamped, so motion can exceed 1.
    f.motion = 0.3 * clamp01 (2.5 * f.fluctuation) + 0.7 * 1.7 * f.flux;
    f.clipFraction = (double) clipped / (double) held.size();
    return f;
}

void stereoFeatures (Features& f, std::span<const float> mid, std::span<const float> side, double r)
{
    if (f.invalid || ! usableRate (r))
        return;
    // Energies are summed from 80 ms to note-off, within the shorter of the two signals.
    const std::size_t from = (std::size_t) nint (0.08 * r);
    const std::size_t to = std::min ({ mid.size(), side.size(), (std::size_t) nint (kNoteOff * r) });
    double midEnergy = 0.0, sideEnergy = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        midEnergy += (double) mid[i] * mid[i];
        sideEnergy += (double) side[i] * side[i];
    }
    if (! (midEnergy + sideEnergy >= 1e-12) || ! std::isfinite (midEnergy + sideEnergy))
        return;
    f.stereo = true;
    // Total over mid energy in dB: no side gives 0 dB, equal mid and side about 3 dB.
    f.sideRatio = 10.0 * std::log10 ((midEnergy + sideEnergy) / (midEnergy + 1e-12));
}

} // namespace nyvel::mut
