/*
 * Checks the macro table and the helpers that read it: `macroIndex`, `patchAMacro`,
 * `defaultChoiceIndex`, `mv`, `keyMode` and the value texts. `defaultValues` lists every macro's
 * default in table order, and `withValue` overrides one entry by id. The cases fix the lookups by
 * exact id, the clamping and defaults for NaN, infinity and out-of-range values, and how short or
 * empty value lists fall back. They also fix the rounding of key modes, choice defaults and
 * percent texts.
 */
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> defaultValues()
{
    std::vector<float> values;
    for (const auto& m : macros())
        values.push_back (m.def);
    return values;
}

std::vector<float> withValue (const char* id, float v)
{
    auto values = defaultValues();
    values[static_cast<size_t> (macroIndex (id))] = v;
    return values;
}

// The host-facing table (ids, names, defaults) is frozen in the plug-in's host tests; here,
// what every row must satisfy for the rest of the instrument to work.
TEST (MacroTable, EveryRowIsUsable)
{
    const auto& table = macros();
    std::set<std::string> ids, labels;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& macro = table[i];
        const std::string id (macro.id);
        SCOPED_TRACE (id);
        // Each id must look up to its own row, so positions and ids agree.
        EXPECT_EQ (macroIndex (id), static_cast<int> (i));
        EXPECT_TRUE (std::regex_match (id, std::regex ("[a-z][a-z0-9_]*"))) << "parameter ids are lower snake case";
        EXPECT_TRUE (ids.insert (id).second) << "duplicate id";
        EXPECT_TRUE (labels.insert (std::string (macro.label)).second) << "duplicate label";
        EXPECT_FALSE (std::string (macro.help).empty());
        EXPECT_GE (macro.def, 0.0f);
        EXPECT_LE (macro.def, 1.0f);
        if (! macro.choices.empty())
        {
            // A switch's default sits exactly on one of its positions.
            const float steps = static_cast<float> (macro.choices.size() - 1);
            // `def` × (choices − 1) must be whole: with 5 choices, a default of 0.5 gives position
            // 2.
            EXPECT_EQ (std::round (macro.def * steps), macro.def * steps);
        }
    }
}

TEST (MacroIndex, MatchesIdsExactly)
{
    // Lookup is exact: a different case, the empty id or an unknown id gives −1.
    EXPECT_EQ (macroIndex ("Register"), -1);
    EXPECT_EQ (macroIndex (""), -1);
    EXPECT_EQ (macroIndex ("layer_b"), -1);
}

TEST (PatchAMacros, AreTheTenLayerAKnobsInOrder)
{
    const std::vector<std::string> expected { "register", "bow", "glass", "swell", "release",
                                              "motion", "octave", "decay", "sustain", "mode" };
    ASSERT_EQ (kNumPatchAMacros, static_cast<int> (expected.size()));
    for (int i = 0; i < kNumPatchAMacros; ++i)
    {
        EXPECT_EQ (std::string (patchAMacro (i)), expected[static_cast<size_t> (i)]);
        EXPECT_GE (macroIndex (patchAMacro (i)), 0);
    }
}

TEST (PatchAMacros, OutOfRangeMatchesNoMacro)
{
    for (int i : { -1, kNumPatchAMacros, 1000 })
    {
        // An out-of-range index still returns a string, one that matches no id.
        ASSERT_NE (patchAMacro (i), nullptr);
        EXPECT_EQ (macroIndex (patchAMacro (i)), -1);
    }
}

TEST (DefaultChoice, RoundsTheNormalisedDefault)
{
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("b_pitch"))]), 2);
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("octave"))]), 1);
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("mode"))]), 2);
    // 0.3 × 4 = 1.2 rounds to 1 and 0.375 × 4 = 1.5 to 2; 7 clamps to the last index 1, and NaN
    // gives 0.
    EXPECT_EQ (defaultChoiceIndex (Macro { "x", "X", 0.3f, { "a", "b", "c", "d", "e" }, "" }), 1);
    EXPECT_EQ (defaultChoiceIndex (Macro { "x", "X", 0.375f, { "a", "b", "c", "d", "e" }, "" }), 2);
    EXPECT_EQ (defaultChoiceIndex (Macro { "x", "X", 7.0f, { "a", "b" }, "" }), 1);
    EXPECT_EQ (defaultChoiceIndex (Macro { "x", "X", kNaN, { "a", "b" }, "" }), 0);
}

struct MvCase
{
    const char* name;
    std::vector<float> values;
    const char* id;
    double expected;
};

TEST (Mv, ReadsClampsAndFallsBack)
{
    // A list too short to hold an id's index reads 0 for it while earlier ids still read. Longer
    // lists read normally, and NaN reads the macro's own default (0.2 for bow, 1 for sustain).
    const std::vector<MvCase> cases {
        { "default register", defaultValues(), "register", static_cast<double> (0.7f) },
        { "last entry", defaultValues(), "mode", 1.0 },
        { "unknown id", defaultValues(), "nonsense", 0.0 },
        { "label is not an id", defaultValues(), "Attack", 0.0 },
        { "empty list", {}, "register", 0.0 },
        { "list one short", std::vector<float> (19, 0.9f), "mode", 0.0 },
        { "list one short, earlier id", std::vector<float> (19, 0.9f), "octave", static_cast<double> (0.9f) },
        { "above range", withValue ("bow", 1.5f), "bow", 1.0 },
        { "below range", withValue ("bow", -0.2f), "bow", 0.0 },
        { "+inf", withValue ("bow", kInf), "bow", 1.0 },
        { "-inf", withValue ("bow", -kInf), "bow", 0.0 },
        { "NaN reads the default", withValue ("bow", kNaN), "bow", static_cast<double> (0.2f) },
        { "NaN, default 1", withValue ("sustain", kNaN), "sustain", 1.0 },
        { "longer list", std::vector<float> (40, 0.25f), "mode", 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Exact equality: expected values are float defaults widened to double, so `mv` must
        // return the stored float unchanged.
        EXPECT_EQ (mv (c.values, c.id), c.expected);
    }
}

TEST (KeyMode, RoundsHalvesUpAndDefaultsToPoly)
{
    // Below 0.25 is mono, 0.25 up to 0.75 is uni, and 0.75 up is poly, so exact boundaries go up.
    // NaN, and any list lacking the mode entry, give poly.
    const std::vector<std::pair<float, int>> cases {
        { 0.0f, kKeyModeMono },   { 0.2499f, kKeyModeMono }, { 0.25f, kKeyModeUni },
        { 0.5f, kKeyModeUni },    { 0.7499f, kKeyModeUni },  { 0.75f, kKeyModePoly },
        { 1.0f, kKeyModePoly },   { -3.0f, kKeyModeMono },   { 7.0f, kKeyModePoly },
        { kNaN, kKeyModePoly },   { -kInf, kKeyModeMono },   { kInf, kKeyModePoly },
    };
    for (const auto& [v, expected] : cases)
    {
        SCOPED_TRACE (v);
        EXPECT_EQ (keyMode (withValue ("mode", v)), expected);
    }

    EXPECT_EQ (keyMode ({}), kKeyModePoly);
    EXPECT_EQ (keyMode (std::vector<float> (19, 0.0f)), kKeyModePoly);
}

TEST (ValueText, RoundsToNearestWithTiesToEven)
{
    // The text is value × 100 rounded with ties to even: 0.125 gives 12, 0.375 gives 38 and 0.625
    // gives 62. NaN reads 0, and values outside 0 to 1 clamp to 0 or 100.
    const std::vector<std::pair<float, std::string>> cases {
        { 0.7f, "70" },   { 0.126f, "13" }, { 0.125f, "12" },  { 0.375f, "38" }, { 0.625f, "62" },
        { 0.0f, "0" },    { 1.0f, "100" },  { 0.004f, "0" },   { 0.996f, "100" },
        { kNaN, "0" },    { 1.5f, "100" },  { -0.2f, "0" },
    };
    for (const auto& [v, expected] : cases)
    {
        SCOPED_TRACE (v);
        EXPECT_EQ (knobValueText (v), expected);
    }
}

TEST (ValueText, PercentAddsTheUnit)
{
    // The percent text is the same rounded number followed by " %".
    EXPECT_EQ (percentValueText (0.3f), "30 %");
    EXPECT_EQ (percentValueText (0.125), "12 %");
    EXPECT_EQ (percentValueText (1.0), "100 %");
}

} // namespace
} // namespace nyvel::veltrin
