// Every preset of the layer-B library is a sound MUTATE can start from: measured at the judge
// notes, each one passes the same plausibility test the search applies to its candidates.

#include "mut/Features.h"
#include "mut/Render.h"
#include "mut/Score.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>

namespace nyvel::mut
{
namespace
{

// Sanitised and Debug builds render many times slower: they take every 24th preset.
#ifdef NYVEL_MUT_REDUCED_PROMISE_TABLE
constexpr std::size_t kStride = 24;
#else
constexpr std::size_t kStride = 1;
#endif

TEST (PresetLibrary, EveryPresetIsSafeAtEveryJudgeNote)
{
    const auto& presets = veltrin::veltrinFmPresetsAll();
    ASSERT_EQ (presets.size(), 147u);
    for (std::size_t i = 0; i < presets.size(); i += kStride)
        for (const int note : Cfg::judgeNotes)
        {
            std::vector<std::vector<float>> sides;
            const auto mids = renderFm ({ presets[i].patch }, note, &sides);
            Features f = features (mids[0], Cfg::renderRate);
            if (! f.invalid)
                stereoFeatures (f, mids[0], sides[0], Cfg::renderRate);
            EXPECT_TRUE (safe (&f, nullptr)) << presets[i].name << " at note " << note;
        }
}

} // namespace
} // namespace nyvel::mut
