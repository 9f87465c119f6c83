/*
 * Tests how requested parameter names and value text are matched to a plug-in's parameters.
 * Identifiers are read from saved state text and LV2 URIs, or recovered for VST3 parameters whose
 * numeric host id equals the hash of a known identifier. findParameter looks a request up by
 * identifier first and then by a caseless name. normalisedValueFor turns the requested text into a
 * value from 0 to 1, depending on whether the parameter is a plain knob or a list of choices.
 */
#include "render/ParameterMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nyvel::render;

TEST (JuceVst3ParameterId, IsTheJavaStyleStringHashOfCodePointsWithoutTheSignBit)
{
    // Hash with base 31 over the characters: 'm' (109) · 31² + 'i' (105) · 31 + 'x' (120) = 104749
    // + 3255 + 120 = 108124. A string this short stays far below the sign bit.
    EXPECT_EQ (juceVst3ParameterId ("mix"), 108124u);
    // Long identifiers wrap around 32 bits before the sign bit is cleared.
    EXPECT_EQ (juceVst3ParameterId ("dir_bright"), 1311399660u);
    EXPECT_EQ (juceVst3ParameterId ("layer_b"), 2105528564u);
    // Characters, not UTF-8 bytes, are hashed.
    EXPECT_EQ (juceVst3ParameterId ("\xc3\xa9"), 233u);
}

TEST (ParameterIdentifiers, ComeFromStateAttributesAndLv2Uris)
{
    // The text has a prefix before the XML, a repeated 'mix', an attribute named xid that must not
    // count as id, and a last PARAM whose id is empty and never closed. Only distinct identifiers
    // with content come back, in the order they first appear.
    const std::string state = R"(VC2!<?xml?><NYVEL_VELTRIN><PARAM id="mix" value="0.5"/><PARAM id="mode" value="2"/>)"
                              R"(<PARAM id="mix" value="0.5"/><OTHER xid="nope"/><PARAM id="")";
    EXPECT_EQ (identifiersInText (state), (std::vector<std::string> { "mix", "mode" }));

    // The identifier is whatever follows the last ':' or '#' in the URI, or the whole text when
    // neither appears.
    EXPECT_EQ (identifierFromUri ("https://tevra.audio/plugins/nyvel-veltrin:b_amount"), "b_amount");
    EXPECT_EQ (identifierFromUri ("urn:x#dir_dirt"), "dir_dirt");
    EXPECT_EQ (identifierFromUri ("plain"), "plain");
}

TEST (ParameterIdentifiers, AreRecoveredForVst3ParametersWhoseNumberMatches)
{
    // Only the first host id is the hash of a candidate. The second matches none, so its
    // identifier stays empty rather than being guessed. Candidate order does not matter: 'mix' is
    // second in the list and is still found.
    std::vector<ParameterInfo> parameters (2);
    parameters[0].hostId = std::to_string (juceVst3ParameterId ("mix"));
    parameters[1].hostId = "12345";
    recoverIdentifiers (parameters, { "volume", "mix" });
    EXPECT_EQ (parameters[0].id, "mix");
    EXPECT_EQ (parameters[1].id, "");
}

namespace
{
// Builds a parameter whose host id is a URI ending in its identifier, or "0" when it has none, so
// lookups here can go by identifier or by name.
ParameterInfo parameter (std::string id, std::string name, std::vector<std::string> choices = {})
{
    ParameterInfo info;
    info.id = std::move (id);
    info.hostId = info.id.empty() ? "0" : "urn:x:" + info.id;
    info.name = std::move (name);
    info.choices = std::move (choices);
    return info;
}
} // namespace

TEST (FindParameter, ByIdentifierThenByNameIgnoringCase)
{
    // Name 'Attack' belongs to swell, while 'b_attack' is named 'B Attack', so identifier and name
    // matches can be told apart. 'Twin' and 'twin' differ only in case, which makes that name
    // ambiguous.
    std::vector<ParameterInfo> parameters { parameter ("swell", "Attack"), parameter ("b_attack", "B Attack"),
                                            parameter ("mix", "Mix"), parameter ("x1", "Twin"), parameter ("x2", "twin") };
    std::string error;
    EXPECT_EQ (findParameter (parameters, "swell", PluginFormat::lv2, error), 0);
    // No identifier is 'attack', so the caseless name match picks index 0 rather than b_attack.
    EXPECT_EQ (findParameter (parameters, "attack", PluginFormat::lv2, error), 0);
    EXPECT_EQ (findParameter (parameters, "B ATTACK", PluginFormat::lv2, error), 1);
    EXPECT_EQ (findParameter (parameters, "mix", PluginFormat::lv2, error), 2);

    // An ambiguous caseless name is refused with -1, and the error counts the candidates instead
    // of picking the first.
    EXPECT_EQ (findParameter (parameters, "Twin", PluginFormat::lv2, error), -1);
    EXPECT_NE (error.find ("names 2 parameters"), std::string::npos) << error;
    EXPECT_EQ (findParameter (parameters, "wobble", PluginFormat::lv2, error), -1);
    EXPECT_NE (error.find ("no parameter 'wobble'"), std::string::npos) << error;
}

TEST (FindParameter, Vst3ParametersAnswerToTheirStringIdentifierThroughTheHash)
{
    // No identifier is set, and the name does not match either. Only the numeric host id, the hash
    // of 'b_amount', can tie this parameter to the request.
    ParameterInfo hidden;
    hidden.hostId = std::to_string (juceVst3ParameterId ("b_amount"));
    hidden.name = "Mutate amount";
    std::vector<ParameterInfo> parameters { parameter ("", "Other"), hidden };
    std::string error;
    EXPECT_EQ (findParameter (parameters, "b_amount", PluginFormat::vst3, error), 1);
    // The hash is a VST3 convention only.
    EXPECT_EQ (findParameter (parameters, "b_amount", PluginFormat::lv2, error), -1);
}

// One table row: the parameter, the value text and the expected normalised result.
struct ValueCase
{
    const char* name;
    ParameterInfo parameter;
    const char* text;
    float expected;  // NaN: the text is refused
};

class NormalisedValue : public testing::TestWithParam<ValueCase>
{
};

TEST_P (NormalisedValue, FollowsTheParameterKind)
{
    const auto& c = GetParam();
    // Starts at a value no case produces, so a refusal that still writes to the output is caught.
    float value = -7.0f;
    std::string error;
    const bool ok = normalisedValueFor (c.parameter, c.text, value, error);
    if (std::isnan (c.expected))
    {
        EXPECT_FALSE (ok) << "accepted as " << value;
        // A refusal message must name the parameter's identifier.
        EXPECT_NE (error.find (c.parameter.id), std::string::npos) << error;
        EXPECT_EQ (value, -7.0f);
    }
    else
    {
        ASSERT_TRUE (ok) << error;
        EXPECT_FLOAT_EQ (value, c.expected);
    }
}

namespace
{
const float refused = std::numeric_limits<float>::quiet_NaN();
const auto knob = parameter ("mix", "Mix");
const auto mode = parameter ("mode", "Mode", { "Mono", "Uni", "Poly" });
const auto pitch = parameter ("b_pitch", "B Pitch", { "-24", "-12", "0", "+7", "+12" });
const auto direction = parameter ("dir_bright", "Mutate bright", { "-", "off", "+" });
// Two labels differ only in case, to check that an exact match wins and that a caseless match must
// be unique.
const auto preset = parameter ("layer_b", "Layer B", { "Init", "Warm Blanket", "warm blanket", "Glass Harp" });
} // namespace

// A choice at index i of n maps to i/(n-1): 'uni' is index 1 of 3, giving 0.5, and 'warm blanket'
// is index 2 of 4, giving 2/3. When every label reads as a number, as for pitch, a number is taken
// only as a label, with or without its plus sign, and never as an index. The direction labels are
// not all numbers, so '0' is an index there. Knob text must be a number from 0 to 1 with nothing
// after it.
INSTANTIATE_TEST_SUITE_P (
    Cases, NormalisedValue,
    testing::Values (
        ValueCase { "KnobNumber", knob, "0.25", 0.25f },
        ValueCase { "KnobEnds", knob, "1", 1.0f },
        ValueCase { "KnobPlusSign", knob, "+0.5", 0.5f },
        ValueCase { "KnobAboveRange", knob, "1.5", refused },
        ValueCase { "KnobBelowRange", knob, "-0.1", refused },
        ValueCase { "KnobText", knob, "loud", refused },
        ValueCase { "KnobTrailingText", knob, "0.5x", refused },
        ValueCase { "KnobNaN", knob, "nan", refused },
        ValueCase { "KnobEmpty", knob, "", refused },
        ValueCase { "ChoiceLabel", mode, "Poly", 1.0f },
        ValueCase { "ChoiceLabelAnyCase", mode, "uni", 0.5f },
        ValueCase { "ChoiceIndex", mode, "0", 0.0f },
        ValueCase { "ChoiceIndexOutOfRange", mode, "3", refused },
        ValueCase { "ChoiceFractionalIndex", mode, "1.5", refused },
        ValueCase { "ChoiceUnknownLabel", mode, "Stereo", refused },
        ValueCase { "NumericLabel", pitch, "+7", 0.75f },
        ValueCase { "NumericLabelWithoutSign", pitch, "7", 0.75f },
        ValueCase { "NumericLabelZeroIsTheLabelNotIndex", pitch, "0", 0.5f },
        ValueCase { "NumericLabelsTakeNoIndex", pitch, "1", refused },
        ValueCase { "SymbolLabel", direction, "+", 1.0f },
        ValueCase { "SymbolLabelOff", direction, "off", 0.5f },
        ValueCase { "SymbolChoiceIndex", direction, "0", 0.0f },
        ValueCase { "ExactLabelBeatsCaseless", preset, "warm blanket", 2.0f / 3.0f },
        ValueCase { "CaselessMatchMustBeUnique", preset, "WARM BLANKET", refused },
        ValueCase { "LabelWithSpaces", preset, "Glass Harp", 1.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (NormalisedValue, RefusalListsTheChoices)
{
    float value = 0.0f;
    std::string error;
    // '2' is not a pitch label and is not taken as an index. The message lists the labels and
    // offers no index.
    EXPECT_FALSE (normalisedValueFor (pitch, "2", value, error));
    EXPECT_NE (error.find ("-24, -12, 0, +7, +12"), std::string::npos) << error;
    EXPECT_EQ (error.find ("index"), std::string::npos) << "numeric labels take no index: " << error;

    // For labels that are not numbers, the message adds the valid index range, 0 to n-1.
    EXPECT_FALSE (normalisedValueFor (mode, "9", value, error));
    EXPECT_NE (error.find ("Mono, Uni, Poly (or an index from 0 to 2)"), std::string::npos) << error;
}
