/*
 * Tests renderFm, which renders each patch as one held note at a given pitch and returns one mid
 * signal per patch. It can also append a matching side signal per patch to a caller's vector. The
 * checks cover signal length, silence before kNoteStart, level scaling by character.volume, a side
 * signal that appears only when an operator is panned, identical output for identical input, and
 * empty output when the stop flag is already raised.
 */
#include "mut/Render.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nyvel::mut
{
namespace
{

using test::kNoteStart;
using test::kRenderLength;
using test::setField;

// Largest absolute sample over the half-open range [from, to), or 0 when the range is empty. The
// caller must keep both bounds inside x.
float peakOver (const std::vector<float>& x, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[(std::size_t) i]));
    return peak;
}

TEST (RenderFm, OneHeldNotePerPatchInOrder)
{
    fm::Patch quiet = fm::defaultPatch();
    setField (quiet, "character.volume", 0.25);
    const std::vector<fm::Patch> patches { fm::defaultPatch(), quiet };
    // One entry is already present, so the results must be appended after it: sides ends with 3
    // entries, and patch i's side signal sits at i + 1.
    std::vector<std::vector<float>> sides { { 1.0f } }; // appended to, not replaced
    const auto mids = renderFm (patches, 60.7, &sides);

    ASSERT_EQ (mids.size(), 2u);
    ASSERT_EQ (sides.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        ASSERT_EQ ((int) mids[i].size(), kRenderLength);
        ASSERT_EQ ((int) sides[i + 1].size(), kRenderLength);
        EXPECT_EQ (peakOver (mids[i], 0, kNoteStart), 0.0f);
        // The first 3200 samples after the note starts must carry audible signal for both patches.
        EXPECT_GT (peakOver (mids[i], kNoteStart, kNoteStart + 3200), 0.01f);
    }
    // A centred patch has no side signal.
    EXPECT_EQ (peakOver (sides[1], 0, kRenderLength), 0.0f);
    // A volume of 0.25 must scale the peak of the whole note to about a quarter of the default
    // patch's, within 0.05.
    EXPECT_NEAR (peakOver (mids[1], 0, kRenderLength) / peakOver (mids[0], 0, kRenderLength), 0.25, 0.05);
}

TEST (RenderFm, PannedPatchHasASide)
{
    fm::Patch panned = fm::defaultPatch();
    setField (panned, "ops.0.pan", 1.0);
    std::vector<std::vector<float>> sides;
    const auto mids = renderFm ({ panned }, 48, &sides);
    // Fully panning operator 0 must give a side peak of at least 30 % of the mid peak once the
    // note has started.
    EXPECT_GT (peakOver (sides[0], kNoteStart, kRenderLength), 0.3f * peakOver (mids[0], kNoteStart, kRenderLength));
}

TEST (RenderFm, SameInputSameSamples)
{
    const auto a = renderFm ({ fm::defaultPatch() }, 36);
    const auto b = renderFm ({ fm::defaultPatch() }, 36);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, renderFm ({ fm::defaultPatch() }, 72));
}

TEST (RenderFm, RaisedStopEndsEarly)
{
    const std::atomic<bool> stop { true };
    std::vector<std::vector<float>> sides;
    // With stop already true, no patch is rendered: the returned mids and the appended sides both
    // stay empty.
    EXPECT_TRUE (renderFm ({ fm::defaultPatch(), fm::defaultPatch() }, 48, &sides, &stop).empty());
    EXPECT_TRUE (sides.empty());
}

} // namespace
} // namespace nyvel::mut
