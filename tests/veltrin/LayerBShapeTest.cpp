/*
 * Checks `shapeB`, which derives layer B's patch from a preset, the four `ShapeKnobs` and a key
 * mode, and `readShapeKnobs`, which reads those knobs from the macro values. The fixture's preset
 * gives each operator a different routing-A mix and envelope, so a value copied from the wrong
 * operator shows. Each test reads fields of the shaped patch by path and compares them with the
 * preset. Together they pin down which fields `shapeB` may touch, how the knobs rescale envelope
 * times and sustain, how key modes set the voice fields, and that any input, even a malformed
 * preset, yields a patch whose every field is normalised.
 */
#include "veltrin/LayerBShape.h"

#include "PatchFields.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::field;
using test::firstUnnormalised;
using test::setField;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// ln 1000, about 6.9078: the release curve that `shapeB` writes on operators it reshapes.
constexpr double kLn1000 = 6.907755278982137;
// Every knob at its centre, where the rescale factors are 1.
constexpr ShapeKnobs kNeutral { 0.5, 0.5, 0.5, 0.5 };

std::string opPath (int op, const char* name)
{
    // For example, `opPath (2, "env.decay")` gives "ops.2.env.decay".
    return "ops." + std::to_string (op) + "." + name;
}

// A preset with one loud operator (0), one quieter but shaped (1), one barely heard (2, below
// the rescale threshold), one silent (3), and envelopes that differ per operator.
class LayerBShape : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preset = fm::defaultPatch();
        preset.name = "Test Preset";
        setField (preset, "voice.glide", 0.3);
        setField (preset, "voice.unison.voices", 2);
        setField (preset, "voice.unison.detune", 5);
        setField (preset, "voice.maxVoices", 6);
        // Envelope times grow with the operator number: operator 1 gets attack 0.2, decay 0.8,
        // sustain 0.4 and release 1.0.
        const double mix[4] { 1.0, 0.5, 0.03, 0.0 };
        for (int op = 0; op < 4; ++op)
        {
            setField (preset, "routing.a.mix." + std::to_string (op), mix[op]);
            setField (preset, opPath (op, "env.attack"), 0.1 * (op + 1));
            setField (preset, opPath (op, "env.decay"), 0.4 * (op + 1));
            setField (preset, opPath (op, "env.sustain"), 0.2 * (op + 1));
            setField (preset, opPath (op, "env.release"), 0.5 * (op + 1));
            setField (preset, opPath (op, "env.l0"), 0.4);
            setField (preset, opPath (op, "env.l3"), 0.25);
            // Operator 1's curve of 8 survives shaping; the others' -3 is replaced by ln 1000.
            setField (preset, opPath (op, "env.releaseCurve"), op == 1 ? 8.0 : -3.0);
        }
    }

    double presetField (int op, const char* name) const { return field (preset, opPath (op, name)); }

    fm::Patch preset;
};

TEST_F (LayerBShape, NeutralPolyTouchesOnlyKeyModeAndHeardEnvelopeEnds)
{
    const auto shaped = shapeB (preset, kNeutral, kKeyModePoly);
    EXPECT_EQ (shaped.name, preset.name);

    std::set<std::string> allowed { "voice.mode", "voice.maxVoices", "voice.glide" };
    for (int op : { 0, 1, 2 })
        for (const char* name : { "env.l0", "env.l3", "env.releaseCurve" })
            allowed.insert (opPath (op, name));

    // Every spec row except strings and the allowed paths must come out bit-equal to the preset.
    for (const auto& row : fm::spec())
    {
        if (row.kind == fm::String || allowed.count (row.path) > 0)
            continue;
        EXPECT_EQ (field (shaped, row.path), field (preset, row.path)) << row.path;
    }

    EXPECT_EQ (field (shaped, "voice.mode"), 0.0);
    // Poly gives 12 voices per unison voice: 2 unison voices in the preset make 24.
    EXPECT_EQ (field (shaped, "voice.maxVoices"), 24.0);
    EXPECT_EQ (field (shaped, "voice.glide"), 0.0);
    for (int op : { 0, 1, 2 })
    {
        EXPECT_EQ (field (shaped, opPath (op, "env.l0")), 0.0) << op;
        EXPECT_EQ (field (shaped, opPath (op, "env.l3")), 0.0) << op;
    }
    // Operators 0 and 2 take ln 1000; operator 1 keeps its own curve of 8. Operator 3 is silent,
    // so it stays among the unchanged fields checked above.
    EXPECT_DOUBLE_EQ (field (shaped, opPath (0, "env.releaseCurve")), kLn1000);
    EXPECT_EQ (field (shaped, opPath (1, "env.releaseCurve")), 8.0);
    EXPECT_DOUBLE_EQ (field (shaped, opPath (2, "env.releaseCurve")), kLn1000);
}

// One key mode case: input unison voices and detune, then the expected voice mode, max voices,
// glide, unison voices and detune.
struct KeyModeCase
{
    const char* name;
    int mode;
    double unisonVoicesIn;
    double detuneIn;
    double voiceMode;
    double maxVoices;
    double glide;
    double unisonVoices;
    double detune;
};

TEST_F (LayerBShape, KeyModeSetsVoiceFields)
{
    // Mono and uni keep mode 2, 6 voices and glide 0.3. Uni raises unison to 3 voices and detune
    // to at least 15, so 5 becomes 15 while 40 is kept. Poly sets mode 0, no glide and 12 voices
    // per unison voice.
    const std::vector<KeyModeCase> cases {
        { "mono keeps glide and unison", kKeyModeMono, 2, 5, 2, 6, 0.3, 2, 5 },
        { "uni adds voices and detune", kKeyModeUni, 2, 5, 2, 6, 0.3, 3, 15 },
        { "uni keeps a wider detune", kKeyModeUni, 1, 40, 2, 6, 0.3, 3, 40 },
        { "poly, one unison voice", kKeyModePoly, 1, 5, 0, 12, 0, 1, 5 },
        { "poly, three unison voices", kKeyModePoly, 3, 5, 0, 36, 0, 3, 5 },
        { "below mono clamps to mono", -4, 2, 5, 2, 6, 0.3, 2, 5 },
        { "above poly clamps to poly", 9, 2, 5, 0, 24, 0, 2, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setField (preset, "voice.unison.voices", c.unisonVoicesIn);
        setField (preset, "voice.unison.detune", c.detuneIn);
        const auto shaped = shapeB (preset, kNeutral, c.mode);
        EXPECT_EQ (field (shaped, "voice.mode"), c.voiceMode);
        EXPECT_EQ (field (shaped, "voice.maxVoices"), c.maxVoices);
        EXPECT_DOUBLE_EQ (field (shaped, "voice.glide"), c.glide);
        EXPECT_EQ (field (shaped, "voice.unison.voices"), c.unisonVoices);
        EXPECT_EQ (field (shaped, "voice.unison.detune"), c.detune);
    }
}

struct KnobCase
{
    const char* name;
    ShapeKnobs shape;
    const char* envField;
    double factor;  // expected new/old for shaped operators (0 and 1)
};

TEST_F (LayerBShape, KnobsRescaleOnlyOperatorsHeardInRoutingA)
{
    // Each time factor is 8^(2k − 1) for knob k: 0 gives 1/8, 0.5 gives 1, 1 gives 8, and 0.25
    // gives 8^-0.5 = 2^-1.5.
    const std::vector<KnobCase> cases {
        { "attack fastest", { 0.0, 0.5, 0.5, 0.5 }, "env.attack", 1.0 / 8.0 },
        { "attack slowest", { 1.0, 0.5, 0.5, 0.5 }, "env.attack", 8.0 },
        { "attack a quarter", { 0.25, 0.5, 0.5, 0.5 }, "env.attack", std::exp2 (-1.5) },
        { "decay shortest", { 0.5, 0.0, 0.5, 0.5 }, "env.decay", 1.0 / 8.0 },
        { "decay longest", { 0.5, 1.0, 0.5, 0.5 }, "env.decay", 8.0 },
        { "release shortest", { 0.5, 0.5, 0.5, 0.0 }, "env.release", 1.0 / 8.0 },
        { "release longest", { 0.5, 0.5, 0.5, 1.0 }, "env.release", 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shaped = shapeB (preset, c.shape, kKeyModePoly);
        for (int op : { 0, 1 })
            EXPECT_NEAR (field (shaped, opPath (op, c.envField)), presetField (op, c.envField) * c.factor, 1e-12) << op;
        // Operator 2 (mix 0.03) and the silent operator 3 keep their preset times.
        for (int op : { 2, 3 })
            EXPECT_EQ (field (shaped, opPath (op, c.envField)), presetField (op, c.envField)) << op;
    }
}

TEST_F (LayerBShape, SustainKnobRunsFromZeroThroughPresetToFull)
{
    // Operator 1's preset sustain is 0.4.
    const std::vector<std::pair<double, double>> cases {
        { 0.0, 0.0 }, { 0.25, 0.2 }, { 0.5, 0.4 }, { 0.75, 0.7 }, { 1.0, 1.0 },
    };
    // Below the centre the knob scales the preset down toward 0: 0.25 gives 0.2. Above it, the
    // knob moves from the preset toward 1: 0.75 gives 0.4 + 0.5 × 0.6 = 0.7.
    for (const auto& [k, expected] : cases)
    {
        SCOPED_TRACE (k);
        const auto shaped = shapeB (preset, { 0.5, 0.5, k, 0.5 }, kKeyModePoly);
        EXPECT_NEAR (field (shaped, opPath (1, "env.sustain")), expected, 1e-12);
        // Operator 2, below the rescale threshold, keeps its sustain at every knob setting.
        EXPECT_EQ (field (shaped, opPath (2, "env.sustain")), presetField (2, "env.sustain"));
    }
}

TEST_F (LayerBShape, ScaledTimesStayInRange)
{
    setField (preset, opPath (0, "env.attack"), 20.0);
    setField (preset, opPath (0, "env.release"), 29.0);
    // With every knob at 1, 20 × 8 = 160 and 29 × 8 = 232 must both stop at 30; an empty
    // `firstUnnormalised` means every field of the result is in range.
    const auto shaped = shapeB (preset, { 1.0, 1.0, 1.0, 1.0 }, kKeyModePoly);
    EXPECT_EQ (field (shaped, opPath (0, "env.attack")), 30.0);
    EXPECT_EQ (field (shaped, opPath (0, "env.release")), 30.0);
    EXPECT_EQ (firstUnnormalised (shaped), "");
}

TEST_F (LayerBShape, OperatorHeardOnlyInRoutingBKeepsItsTimes)
{
    // Operator 3 is silent in routing A but heard in routing B.
    setField (preset, "routing.b.mix.3", 0.7);
    const ShapeKnobs fast { 0.0, 0.0, 0.0, 0.0 };

    setField (preset, "routing.morphOn", 1);
    auto shaped = shapeB (preset, fast, kKeyModePoly);
    // With morphing on, operator 3 gets the envelope ends that heard operators get, but its times
    // stay as they are, because rescaling follows routing A only.
    EXPECT_EQ (field (shaped, opPath (3, "env.l0")), 0.0);
    EXPECT_EQ (field (shaped, opPath (3, "env.l3")), 0.0);
    EXPECT_DOUBLE_EQ (field (shaped, opPath (3, "env.releaseCurve")), kLn1000);
    for (const char* name : { "env.attack", "env.decay", "env.sustain", "env.release" })
        EXPECT_EQ (field (shaped, opPath (3, name)), presetField (3, name)) << name;

    // Without morphing, routing B is never heard: the operator is left as it is.
    setField (preset, "routing.morphOn", 0);
    shaped = shapeB (preset, fast, kKeyModePoly);
    for (const char* name : { "env.l0", "env.l3", "env.releaseCurve", "env.attack" })
        EXPECT_EQ (field (shaped, opPath (3, name)), presetField (3, name)) << name;
}

TEST_F (LayerBShape, OutOfRangeKnobsAreClampedAndNaNIsCentre)
{
    const struct
    {
        ShapeKnobs knobs;
        ShapeKnobs readsAs;
    } cases[] {
        { { kNaN, kNaN, kNaN, kNaN }, kNeutral },
        { { -1.0, -7.0, -0.1, -1e300 }, { 0.0, 0.0, 0.0, 0.0 } },
        { { 2.0, 9.0, 1.1, 1e300 }, { 1.0, 1.0, 1.0, 1.0 } },
        { { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), kNaN, 0.3 },
          { 1.0, 0.0, 0.5, 0.3 } },
    };
    for (const auto& c : cases)
    {
        const auto shaped = shapeB (preset, c.knobs, kKeyModeUni);
        EXPECT_EQ (firstUnnormalised (shaped), "");
        // The whole value vector must equal the one shaped from the clamped knobs.
        EXPECT_EQ (shaped.values, shapeB (preset, c.readsAs, kKeyModeUni).values);
    }
}

TEST_F (LayerBShape, MalformedPresetGivesANormalisedPatch)
{
    // Four broken copies of the preset: no values, 500 values, every value NaN, and cut to 100
    // values.
    std::vector<fm::Patch> inputs (4, preset);
    inputs[0].values.clear();
    inputs[1].values.resize (500, 0.5);
    inputs[2].values.assign (inputs[2].values.size(), kNaN);
    inputs[3].values.resize (100);
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        for (int mode : { kKeyModeMono, kKeyModeUni, kKeyModePoly })
            EXPECT_EQ (firstUnnormalised (shapeB (inputs[i], { 0.1, 0.9, 0.2, 0.8 }, mode)), "") << i << " " << mode;
    }
}

TEST (ReadShapeKnobs, ReadsTheFourLayerBKnobsInOrder)
{
    // Values are indexed by macro position. A sustain of 2 clamps to 1, a NaN release reads as
    // centre 0.5, and an empty list reads all four knobs as 0.
    std::vector<float> values (macros().size(), 0.0f);
    values[static_cast<size_t> (macroIndex ("b_attack"))] = 0.125f;
    values[static_cast<size_t> (macroIndex ("b_decay"))] = 0.25f;
    values[static_cast<size_t> (macroIndex ("b_sustain"))] = 2.0f;
    values[static_cast<size_t> (macroIndex ("b_release"))] = std::numeric_limits<float>::quiet_NaN();
    const ShapeKnobs expected { 0.125, 0.25, 1.0, 0.5 };
    EXPECT_EQ (readShapeKnobs (values), expected);
    EXPECT_EQ (readShapeKnobs ({}), (ShapeKnobs { 0.0, 0.0, 0.0, 0.0 }));
}

} // namespace
} // namespace nyvel::veltrin
