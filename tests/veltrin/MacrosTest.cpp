#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

struct ExpectedMacro
{
    std::string id;
    std::string label;
    float def;
    std::vector<std::string> choices;
    std::string help;
};

const std::vector<ExpectedMacro>& expectedTable()
{
    static const std::vector<ExpectedMacro> kExpected {
        { "register", "Register", 0.7f, {}, "Register: left is full 8' (the key's pitch), right is brighter 4' (an octave up), in the middle both at once." },
        { "bow", "Bow", 0.2f, {}, "Bow: a rough, lively start to every note (short FM); higher values also leave a light rasp." },
        { "glass", "Glass", 0.0f, {}, "Glass: bell-like, shimmering partials above the sound that ring longer. For pads." },
        { "tone", "Tone", 0.45f, {}, "Body tone: from warm and dark to bright and open. The body is fixed, so low notes stay full and high notes soft." },
        { "ensemble", "Ensemble", 0.7f, {}, "Ensemble: slow and fast shimmer at once, wide stereo. Turns a few oscillators into a string section." },
        { "swell", "Attack", 0.15f, {}, "A: how the strings rise, from a hit to a very slow fade-in (up to about 8 s)." },
        { "decay", "Decay", 0.3f, {}, "D: how the strings fall after the attack to the S level (heard only when S is below 100)." },
        { "sustain", "Sustain", 1.0f, {}, "S: level of the strings while the key is held (100 = full, like string machines)." },
        { "release", "Release", 0.4f, {}, "R: how long the strings fade after the key is let go (up to about 12 s), evenly like string machines." },
        { "motion", "Motion", 0.2f, {}, "Motion: light voice detune, drift and delayed vibrato. Pads breathe." },
        { "space", "Space", 0.35f, {}, "Space: reverb, from a small room to a large cathedral." },
        { "volume", "Volume", 0.7f, {}, "Volume." },
        { "mix", "Mix", 0.0f, {}, "Layer mix: left is strings only (A), right is only the chosen old Nyvel preset (B), in the middle both together." },
        { "b_attack", "B Attack", 0.5f, {}, "Layer B attack relative to the preset: centre = as in the preset, left faster (up to 8x), right slower (up to 8x)." },
        { "b_decay", "B Decay", 0.5f, {}, "Layer B decay relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x)." },
        { "b_sustain", "B Sustain", 0.5f, {}, "Layer B sustain relative to the preset: centre = as in the preset, left lower (down to zero), right higher (up to full)." },
        { "b_release", "B Release", 0.5f, {}, "Layer B release relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x)." },
        { "b_pitch", "B Pitch", 0.5f, { "-24", "-12", "0", "+7", "+12" }, "Pitch of layer B against the strings, in semitones: two octaves / one octave down, unchanged, a fifth or an octave up. Always in tune with A." },
        { "octave", "Octave", 0.5f, { "-1", "0", "+1" }, "The whole keyboard an octave down / unchanged / an octave up." },
        { "mode", "Mode", 1.0f, { "Mono", "Uni", "Poly" }, "Both layers: Mono plays one note at a time, legato (layer B keeps its preset's glide); Uni is Mono with three detuned voices per note; Poly plays chords on both layers (layer B without glide)." },
    };
    return kExpected;
}

TEST (MacroTable, RowsMatchTheKnobListInOrder)
{
    const auto& table = macros();
    const auto& expected = expectedTable();
    ASSERT_EQ (table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (std::string (table[i].id), expected[i].id);
        EXPECT_EQ (std::string (table[i].label), expected[i].label);
        EXPECT_EQ (table[i].def, expected[i].def);
        EXPECT_EQ (table[i].choices, expected[i].choices);
        EXPECT_EQ (std::string (table[i].help), expected[i].help);
        EXPECT_EQ (macroIndex (expected[i].id), static_cast<int> (i));
    }
}

TEST (MacroIndex, MatchesIdsExactly)
{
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
        ASSERT_NE (patchAMacro (i), nullptr);
        EXPECT_EQ (macroIndex (patchAMacro (i)), -1);
    }
}

TEST (DefaultChoice, RoundsTheNormalisedDefault)
{
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("b_pitch"))]), 2);
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("octave"))]), 1);
    EXPECT_EQ (defaultChoiceIndex (macros()[static_cast<size_t> (macroIndex ("mode"))]), 2);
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
        EXPECT_EQ (mv (c.values, c.id), c.expected);
    }
}

TEST (KeyMode, RoundsHalvesUpAndDefaultsToPoly)
{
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
    EXPECT_EQ (percentValueText (0.3f), "30 %");
    EXPECT_EQ (percentValueText (0.125), "12 %");
    EXPECT_EQ (percentValueText (1.0), "100 %");
}

} // namespace
} // namespace nyvel::veltrin
