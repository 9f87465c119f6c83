#include "veltrin/LayerB.h"

#include "PatchFields.h"

#include <gtest/gtest.h>

#include <atomic>

#include <limits>

namespace nyvel::veltrin
{
namespace
{

using test::field;
using test::setField;

// A plain sine voice with a long sustain, at a chosen output volume.
fm::Patch sineAt (double volume)
{
    auto patch = fm::defaultPatch();
    setField (patch, "routing.a.m.4", 0.0);
    setField (patch, "ops.0.env.sustain", 1.0);
    setField (patch, "character.volume", volume);
    return patch;
}

TEST (LayerLevel, LevelIsTheLoudestTenthOfASecondOfTheChord)
{
    // Four sine voices of one key's worth of gain each: the chord's RMS lies between one voice's
    // (0.35 / sqrt 2) and four voices' in phase.
    const double level = measureFmLevel (sineAt (1.0));
    EXPECT_GT (level, 0.35 / std::sqrt (2.0));
    EXPECT_LT (level, 4.0 * 0.35 / std::sqrt (2.0));

    // Volume scales the level, and the loudest window wins, so a longer sound is not louder.
    EXPECT_NEAR (measureFmLevel (sineAt (0.5)), level / 2.0, level * 0.01);
    auto shortNote = sineAt (1.0);
    setField (shortNote, "ops.0.env.sustain", 0.0);
    setField (shortNote, "ops.0.env.decay", 0.5);
    EXPECT_LT (measureFmLevel (shortNote), level);
    EXPECT_GT (measureFmLevel (shortNote), level * 0.5);
}

// A worker going away raises the flag: the render ends at the next block instead of running
// its 2.5 s, and what it measured so far is discarded by the caller.
TEST (LayerLevel, ARaisedStopEndsTheRender)
{
    const std::atomic<bool> stop { true };
    EXPECT_EQ (measureFmLevel (sineAt (1.0), &stop), 0.0);
    const std::atomic<bool> go { false };
    EXPECT_EQ (measureFmLevel (sineAt (1.0), &go), measureFmLevel (sineAt (1.0)));
}

TEST (LayerLevel, MeasuringIsRepeatableAndLeavesThePatchAlone)
{
    auto patch = sineAt (0.8);
    setField (patch, "voice.humanize.detune", 20.0); // random detune: the engine's seeds must repeat
    const auto before = patch;
    const double first = measureFmLevel (patch);
    EXPECT_EQ (measureFmLevel (patch), first);
    EXPECT_EQ (patch.values, before.values);
}

struct GainCase
{
    const char* what;
    double volume;
    double expectedGain; // NaN: 0.3 / level
};

TEST (LayerLevel, GainBringsTheLevelTo03WithinItsClamps)
{
    const GainCase cases[] {
        { "silent", 0.0, 1.0 },
        { "barely audible", 0.0005, 8.0 },
        { "moderate", 0.5, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        const auto result = levelled (sineAt (c.volume));
        const double expected = std::isnan (c.expectedGain) ? 0.3 / measureFmLevel (sineAt (c.volume)) : c.expectedGain;
        EXPECT_DOUBLE_EQ (result.gain, expected) << c.what;
    }
}

TEST (LayerLevel, VeryLoudPatchIsCutByAtMostTheLowerClamp)
{
    // Every operator a square-ish feedback wave in the output, three unison voices, full volume
    // and a chord per key: louder than 1.2 RMS, so the gain stops at 0.25.
    auto loud = sineAt (2.0);
    for (int op = 0; op < 4; ++op)
    {
        const std::string k = std::to_string (op);
        setField (loud, "routing.a.mix." + k, 1.0);
        setField (loud, "routing.a.m." + std::to_string (5 * op), 1.0);
        setField (loud, "ops." + k + ".level", 1.0);
        setField (loud, "ops." + k + ".env.sustain", 1.0);
        setField (loud, "ops." + k + ".velSens", 0.0);
        setField (loud, "ops." + k + ".bank", 4);
        setField (loud, "ops." + k + ".wave", 1.0);
    }
    setField (loud, "voice.chord.type", 13);
    setField (loud, "voice.maxVoices", 40);
    ASSERT_GT (measureFmLevel (loud), 1.2);
    EXPECT_EQ (levelled (loud).gain, 0.25);
}

TEST (LayerLevel, LevelledPatchIsNormalised)
{
    auto patch = sineAt (1.0);
    patch.values[static_cast<std::size_t> (fm::idx().filterCutoff)] = std::numeric_limits<double>::infinity();
    patch.values.push_back (3.0);
    const auto result = levelled (patch);
    EXPECT_EQ (test::firstUnnormalised (result.patch), "");
    EXPECT_EQ (field (result.patch, "filter.cutoff"), 6000.0);
    EXPECT_EQ (result.patch.name, patch.name);
}

} // namespace
} // namespace nyvel::veltrin
