/*
 * Tests of renderOffline, which renders a patch with a list of scheduled notes to stereo float
 * buffers of a requested length and reports whether it finished. The tests check note timing and
 * the output length, that two runs give identical samples, and that a raised stop flag ends
 * rendering early with nothing rendered.
 */
#include "fm/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nyvel::fm
{
namespace
{

// Largest absolute sample in [from, to); 0 for an empty range.
float peak (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float p = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

TEST (OfflineRender, PlaysTheNotesAtTheirTimesForExactlyTheFramesAsked)
{
    const ScheduledNote note[] { { 60.0, 0.1, 0.2 } };
    // 2 s plus 77 frames at 32 kHz: both channels must hold exactly that many frames, and with the
    // note at 0.1 s, frames before 3200 must be silent.
    const auto render = renderOffline (defaultPatch(), 32000.0, note, 32000 * 2 + 77);
    ASSERT_TRUE (render.complete);
    ASSERT_EQ (render.left.size(), 64077u);
    ASSERT_EQ (render.right.size(), 64077u);
    EXPECT_EQ (peak (render.left, 0, 3200), 0.0f);       // silent before the note
    EXPECT_GT (peak (render.left, 3300, 6400), 0.01f);   // sounding while held
    EXPECT_LT (peak (render.left, 60000, 64077), 1e-4f); // released long before the end
}

TEST (OfflineRender, SameInputsGiveTheSameSamples)
{
    const ScheduledNote chord[] { { 48.0 }, { 55.0 }, { 64.0, 0.05, 0.3, 60.0 } };
    const auto a = renderOffline (defaultPatch(), 44100.0, chord, 20000);
    const auto b = renderOffline (defaultPatch(), 44100.0, chord, 20000);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (OfflineRender, ARaisedStopEndsItBeforeTheNextBlock)
{
    // The stop flag is already raised before rendering begins, so no block is rendered, the
    // buffers stay empty and complete is false.
    const std::atomic<bool> stop { true };
    const ScheduledNote note[] { { 60.0 } };
    const auto render = renderOffline (defaultPatch(), 32000.0, note, 32000, &stop);
    EXPECT_FALSE (render.complete);
    EXPECT_TRUE (render.left.empty());
}

} // namespace
} // namespace nyvel::fm
