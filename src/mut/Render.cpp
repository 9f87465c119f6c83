/*
 * Renders each patch as one held note and splits the stereo output into a mid signal (the average
 * of both channels) and, when asked, a side signal. Each patch is copied and normalised before
 * rendering, so the caller's patches are left as given. A render that reports itself incomplete
 * ends the loop and returns only the mids gathered so far.
 */
#include "mut/Render.h"

#include "fm/OfflineRender.h"

#include <cmath>

namespace nyvel::mut
{

namespace
{

constexpr int kFrames = 41600; // 1.3 s at the render rate
constexpr double kNoteOn = 0.05;
constexpr double kNoteOff = 0.75;
constexpr double kVelocity = 100.0;

} // namespace

std::vector<std::vector<float>> renderFm (const std::vector<fm::Patch>& patches, double note,
                                          std::vector<std::vector<float>>* sides, const std::atomic<bool>* stop)
{
    std::vector<std::vector<float>> mids;
    mids.reserve (patches.size());
    // The note is truncated toward zero, so 60.7 plays as 60.
    const fm::ScheduledNote held[] { { std::trunc (note), kNoteOn, kNoteOff, kVelocity } };
    for (const fm::Patch& source : patches)
    {
        fm::Patch patch = source;
        fm::normalize (patch);
        const auto render = fm::renderOffline (patch, Cfg::renderRate, held, kFrames, stop);
        // This check comes before any side is pushed, so `sides` never holds more entries than the
        // returned mids.
        if (! render.complete)
            return mids;

        std::vector<float> mid (render.left.size()), side;
        for (std::size_t i = 0; i < mid.size(); ++i)
            mid[i] = 0.5f * render.left[i] + 0.5f * render.right[i];
        if (sides != nullptr)
        {
            side.resize (mid.size());
            for (std::size_t i = 0; i < side.size(); ++i)
                side[i] = 0.5f * render.right[i] - 0.5f * render.left[i];
            sides->push_back (std::move (side));
        }
        mids.push_back (std::move (mid));
    }
    return mids;
}

} // namespace nyvel::mut
