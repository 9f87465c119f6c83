/*
 * Checks `lightValues`, which maps the macro knob list to the values applied without rebuilding a
 * patch: tone, ensemble, space, output gain, layer B transpose and mix. `knobs` builds the list of
 * every macro's default and can override one entry by id. The tests cover the defaults, both knob
 * ends, the pitch switch's five positions, clamping and NaN, and that a repeated call makes no
 * heap allocation.
 */
#include "veltrin/LightValues.h"

#include "support/AllocationTrap.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

std::vector<float> knobs (const char* id = nullptr, float v = 0.0f)
{
    std::vector<float> values;
    for (const auto& m : macros())
        values.push_back (m.def);
    if (id != nullptr)
        values.at (static_cast<size_t> (macroIndex (id))) = v;
    return values;
}

TEST (LightValues, DefaultKnobs)
{
    const auto light = lightValues (knobs());
    EXPECT_NEAR (light.tone, 0.45, 1e-7);
    EXPECT_NEAR (light.ensembleMix, 0.7, 1e-7);
    EXPECT_NEAR (light.ensembleDepth, 1.16, 1e-7);
    EXPECT_NEAR (light.spaceMix, 0.21, 1e-7);
    EXPECT_NEAR (light.spaceSize, 0.545, 1e-7);
    EXPECT_NEAR (light.outGain, 0.98, 1e-6);
    EXPECT_EQ (light.transposeB, 0);
    EXPECT_EQ (light.mix, 0.0);
}

TEST (LightValues, KnobEnds)
{
    // At full: ensemble depth 1.4, space mix 0.6, space size 1, output gain 2 and transpose +12.
    // The ends at zero follow below.
    const auto full = lightValues (std::vector<float> (macros().size(), 1.0f));
    EXPECT_EQ (full.tone, 1.0);
    EXPECT_DOUBLE_EQ (full.ensembleDepth, 1.4);
    EXPECT_DOUBLE_EQ (full.spaceMix, 0.6);
    EXPECT_DOUBLE_EQ (full.spaceSize, 1.0);
    EXPECT_EQ (full.outGain, 2.0);
    EXPECT_EQ (full.transposeB, 12);
    EXPECT_EQ (full.mix, 1.0);

    const auto off = lightValues (std::vector<float> (macros().size(), 0.0f));
    EXPECT_EQ (off.ensembleMix, 0.0);
    EXPECT_EQ (off.ensembleDepth, 0.6);
    EXPECT_EQ (off.spaceMix, 0.0);
    EXPECT_EQ (off.spaceSize, 0.3);
    EXPECT_EQ (off.outGain, 0.0);
    EXPECT_EQ (off.transposeB, -24);
}

TEST (LightValues, PitchChoicesMapToSemitones)
{
    // The pitch knob picks the nearest of five positions a quarter apart: 0.13 × 4 = 0.52 rounds
    // to position 1 (−12) and 0.65 × 4 = 2.6 rounds to 3 (+7). Values outside 0 to 1 clamp, and
    // NaN reads the centre (0).
    const std::vector<std::pair<float, int>> cases {
        { 0.0f, -24 }, { 0.25f, -12 }, { 0.5f, 0 }, { 0.75f, 7 }, { 1.0f, 12 },
        { 0.1f, -24 }, { 0.13f, -12 }, { 0.6f, 0 }, { 0.65f, 7 }, { 0.9f, 12 },
        { -3.0f, -24 }, { 4.0f, 12 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& [p, semitones] : cases)
        EXPECT_EQ (lightValues (knobs ("b_pitch", p)).transposeB, semitones) << p;
}

TEST (LightValues, OutOfRangeKnobsAreClamped)
{
    EXPECT_EQ (lightValues (knobs ("volume", 3.0f)).outGain, 2.0);
    EXPECT_EQ (lightValues (knobs ("mix", -1.0f)).mix, 0.0);
    EXPECT_EQ (lightValues (knobs ("tone", 9.0f)).tone, 1.0);
    // A NaN space knob reads as its default, giving the same 0.21 as the default knobs.
    EXPECT_NEAR (lightValues (knobs ("space", std::numeric_limits<float>::quiet_NaN())).spaceMix, 0.21, 1e-7);
}

TEST (LightValues, DoNotAllocate)
{
    const auto values = knobs ("b_pitch", 0.75f);
    // A first call runs outside the trap, so only the repeated call is counted.
    lightValues (values);
    test::AllocationTrap trap;
    const auto light = lightValues (values);
    EXPECT_EQ (trap.allocations(), 0);
    EXPECT_EQ (light.transposeB, 7);
}

} // namespace
} // namespace nyvel::veltrin
