/*
 * Measures how loud a layer-B patch is and turns that into a gain that corrects its level.
 * measureFmLevel renders a normalised copy of the patch holding a four-note chord. It then scans
 * the mono sum in fixed 0.1 s windows and keeps the loudest RMS. levelled normalises the patch,
 * measures it, and derives the gain from that peak.
 */
#include "veltrin/LayerB.h"

#include "fm/OfflineRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

constexpr double kRate = 32000.0;
constexpr int kFrames = 80000;        // 2.5 s
constexpr int kWindow = 3200;         // 0.1 s
constexpr double kChordTime = 0.01;
constexpr double kVelocity = 100.0;
constexpr std::array<int, 4> kChord { 48, 55, 60, 64 };

constexpr double kTargetLevel = 0.3;
constexpr double kSilentLevel = 0.000001;
constexpr double kMinGain = 0.25;
constexpr double kMaxGain = 8.0;

} // namespace

double measureFmLevel (const fm::Patch& patch, const std::atomic<bool>* stop)
{
    fm::Patch copy = patch;
    fm::normalize (copy);
    std::array<fm::ScheduledNote, kChord.size()> chord;
    for (std::size_t k = 0; k < kChord.size(); ++k)
        chord[k] = { static_cast<double> (kChord[k]), kChordTime, -1.0, kVelocity };
    const auto render = fm::renderOffline (copy, kRate, chord, kFrames, stop);

    double sum = 0.0;
    int counted = 0;
    double loudest = 0.0;
    for (std::size_t i = 0; i < render.left.size(); ++i)
    {
        const double m = (static_cast<double> (render.left[i]) + static_cast<double> (render.right[i])) / 2.0;
        // A non-finite sample adds nothing to the window but is still counted, so windows stay
        // 3200 samples long.
        if (std::isfinite (m))
            sum += m * m;
        // Only full windows are scored, and 80000 frames make exactly 25 of them.
        if (++counted == kWindow)
        {
            loudest = std::max (loudest, std::sqrt (sum / kWindow));
            sum = 0.0;
            counted = 0;
        }
    }
    return loudest;
}

LayerB levelled (const fm::Patch& patch, const std::atomic<bool>* stop)
{
    LayerB result;
    result.patch = patch;
    fm::normalize (result.patch);
    const double level = measureFmLevel (result.patch, stop);
    // For example, level 0.06 gives 0.3 / 0.06 = 5, level 0.01 gives 30 clamped to 8, and level 2
    // gives 0.15 raised to 0.25.
    result.gain = level > kSilentLevel ? std::clamp (kTargetLevel / level, kMinGain, kMaxGain) : 1.0;
    return result;
}

} // namespace nyvel::veltrin
