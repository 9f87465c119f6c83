/*
 * Renders one held note of a patch and measures it. renderPresetNote produces a mono signal at
 * kSoundRate. measureNote reads that signal through RMS envelopes of 10, 20 and 100 ms frames and
 * two summed power spectra, and fills a NoteShape with peak, timing, level, steadiness and
 * spectral figures. Levels are relative to the loudest 10 ms frame. Several steps read fixed frame
 * positions, so they assume the 2 s length that renderPresetNote produces.
 */
#include "Audition.h"

#include "dsp/Fft.h"
#include "fm/OfflineRender.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::presets
{
namespace
{

constexpr int kBlock = 128;
constexpr double kFloorDb = -60.0;
// This is the amplitude ratio of −3 dB, 10^(−3/20).
constexpr double kMinus3Db = 0.7079457843841379;

double toDb (double ratio)
{
    // Converts an amplitude ratio to dB, floored at −60; zero or a negative ratio gives the floor.
    return ratio > 0.0 ? std::max (kFloorDb, 20.0 * std::log10 (ratio)) : kFloorDb;
}

// RMS of consecutive frames of `size` samples.
std::vector<double> frameRms (const std::vector<float>& x, std::size_t size)
{
    std::vector<double> frames;
    // Samples that do not fill a whole frame are dropped. For example, 2 s at 24000 Hz with
    // 240-sample frames gives 200 frames.
    for (std::size_t start = 0; start + size <= x.size(); start += size)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + size; ++i)
            sum += static_cast<double> (x[i]) * x[i];
        frames.push_back (std::sqrt (sum / static_cast<double> (size)));
    }
    return frames;
}

std::size_t sampleAt (double seconds)
{
    return static_cast<std::size_t> (std::lround (seconds * kSoundRate));
}

// Power spectrum summed over Hann-windowed 2048-sample frames from `from` to `to` seconds.
std::vector<double> powerSpectrum (const std::vector<float>& x, double from, double to)
{
    constexpr std::size_t n = 2048;
    std::vector<double> power (n / 2, 0.0);
    std::vector<double> re (n), im (n);
    // Frames overlap by half, and only whole frames inside both the signal and [from, to) count.
    // Bin 0 stays zero.
    for (std::size_t start = sampleAt (from); start + n <= std::min (x.size(), sampleAt (to)); start += n / 2)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / n);
            re[i] = w * x[start + i];
            im[i] = 0.0;
        }
        dsp::fft (re, im, -1);
        for (std::size_t k = 1; k < n / 2; ++k)
            power[k] += re[k] * re[k] + im[k] * im[k];
    }
    return power;
}

double binHz (std::size_t k)
{
    // At 24000 Hz, bin k sits at k × 11.72 Hz.
    return static_cast<double> (k) * kSoundRate / 2048.0;
}

} // namespace

std::vector<float> renderPresetNote (const fm::Patch& patch, int note, double gain)
{
    const fm::ScheduledNote held[] { { static_cast<double> (note), 0.0, kHeldSeconds } };
    // 2 s × 24000 gives 48000 samples, already 375 whole blocks.
    const int frames = static_cast<int> (kRenderSeconds * kSoundRate) / kBlock * kBlock;
    const auto render = fm::renderOffline (patch, kSoundRate, held, frames);
    std::vector<float> mono (render.left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float> (gain * (render.left[i] + render.right[i]) / 2.0);
    return mono;
}

NoteShape measureNote (const std::vector<float>& mono)
{
    NoteShape shape;
    std::size_t clipped = 0;
    for (const float v : mono)
    {
        shape.finite = shape.finite && std::isfinite (v);
        shape.peak = std::max (shape.peak, static_cast<double> (std::abs (v)));
        clipped += std::abs (v) > 0.99f ? 1 : 0;
    }
    shape.clipShare = static_cast<double> (clipped) / static_cast<double> (mono.size());
    // A non-finite sample stops measuring here, and the remaining fields keep their defaults.
    if (! shape.finite)
        return shape;

    const std::size_t frame10 = sampleAt (0.01);
    const auto env = frameRms (mono, frame10);
    const auto loudest = std::max_element (env.begin(), env.end());
    shape.loudest = *loudest;
    shape.peakTime = static_cast<double> (loudest - env.begin()) * 0.01;
    if (shape.loudest <= 0.0)
        return shape;

    const auto fallTime = [&] (double ratio) {
        // The search starts at the loudest frame, so dips before the peak do not count. When no
        // frame qualifies, 1e9 is returned.
        const auto below = std::find_if (loudest, env.end(), [&] (double e) { return e < shape.loudest * ratio; });
        return below != env.end() ? static_cast<double> (below - env.begin()) * 0.01 : 1.0e9;
    };
    // A ratio of 0.1 in amplitude is −20 dB, and 0.01 is −40 dB.
    shape.fall20Time = fallTime (0.1);
    shape.fall40Time = fallTime (0.01);
    // Attack on 20 ms frames, so that the beating of a low chord does not pass for a slow rise.
    const auto env20 = frameRms (mono, sampleAt (0.02));
    const double loudest20 = *std::max_element (env20.begin(), env20.end());
    const auto attack = std::find_if (env20.begin(), env20.end(), [loudest20] (double e) { return e >= loudest20 * kMinus3Db; });
    shape.attackTime = static_cast<double> (attack - env20.begin()) * 0.02;

    // Rise against the held level (the median 20 ms frame from 0.3 s to 1.1 s): a chord whose
    // notes beat has its loudest frame wherever the beats line up, but it still speaks at once.
    std::vector<double> heldFrames (env20.begin() + 15, env20.begin() + 55);
    // The 20 ms frames 15…54 cover 0.3 s to 1.1 s. nth_element at index 20 of those 40 frames
    // picks the upper median.
    std::nth_element (heldFrames.begin(), heldFrames.begin() + 20, heldFrames.end());
    const double heldLevel = heldFrames[20];
    const auto rise = std::find_if (env20.begin(), env20.end(), [heldLevel] (double e) { return e >= heldLevel * kMinus3Db; });
    shape.riseTime = static_cast<double> (rise - env20.begin()) * 0.02;
    double around1s = 0.0;
    // The 10 ms frames 95…104 span 0.95 s to 1.05 s. Their powers are averaged before the root is
    // taken.
    for (std::size_t k = 95; k < 105; ++k)
        around1s += env[k] * env[k];
    shape.levelAt1s = toDb (std::sqrt (around1s / 10.0) / shape.loudest);

    double change = 0.0;
    // Sums 79 differences across frames 30…109, that is 0.3 s to 1.1 s.
    for (std::size_t k = 31; k < 110; ++k)
        change += std::abs (toDb (env[k] / shape.loudest) - toDb (env[k - 1] / shape.loudest));
    shape.flutter = change / 79.0;

    const auto env100 = frameRms (mono, sampleAt (0.1));
    double quietest = 1.0e9, loudestHeld = 0.0;
    // The 100 ms frames 3…10 cover 0.3 s to 1.1 s.
    for (std::size_t k = 3; k < 11; ++k)
    {
        quietest = std::min (quietest, env100[k]);
        loudestHeld = std::max (loudestHeld, env100[k]);
    }
    shape.heldSpread = toDb (loudestHeld / shape.loudest) - toDb (quietest / shape.loudest);

    // A 2 s note gives 20 frames, which fill every envelope entry.
    for (std::size_t k = 0; k < shape.envelope.size() && k < env100.size(); ++k)
        shape.envelope[k] = toDb (env100[k] / shape.loudest);

    const auto power = powerSpectrum (mono, 0.2, 1.0);
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k)
    {
        weighted += binHz (k) * power[k];
        total += power[k];
    }
    shape.centroid = total > 0.0 ? weighted / total : 0.0;

    // 24 logarithmic bands from 50 Hz to 12 kHz, over the whole held note.
    const auto held = powerSpectrum (mono, 0.0, kHeldSeconds);
    std::array<double, 24> bandPower {};
    double heldTotal = 0.0;
    for (std::size_t k = 1; k < held.size(); ++k)
    {
        const double hz = binHz (k);
        if (hz < 50.0)
            continue;
        // The band index is log(hz/50) / log(240) × 24, since 50 × 240 = 12000 Hz; bins above 12
        // kHz fold into band 23. For example, 1000 Hz gives 24 × 2.996 / 5.481 ≈ 13.1, so band 13.
        const auto band = std::min<std::size_t> (23, static_cast<std::size_t> (std::log (hz / 50.0) * 24.0 / std::log (240.0)));
        bandPower[band] += held[k];
        heldTotal += held[k];
    }
    for (std::size_t b = 0; b < bandPower.size(); ++b)
        shape.bands[b] = heldTotal > 0.0 ? std::max (kFloorDb, 10.0 * std::log10 (bandPower[b] / heldTotal + 1e-30)) : kFloorDb;
    return shape;
}

} // namespace nyvel::presets
