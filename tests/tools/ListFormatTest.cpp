/*
 * Tests formatParameterList: each parameter gets a line with its identifier, name, range or
 * choices and current value. The twelve-choice preset list follows as numbered lines of its own,
 * while the three-choice lists stay inline.
 */
#include "render/ListFormat.h"

#include <gtest/gtest.h>

using namespace nyvel::render;

namespace
{
// The fields are in ParameterInfo's order: identifier, host identifier, name, choices, normalised
// value and display text.
ParameterInfo info (std::string id, std::string hostId, std::string name, std::vector<std::string> choices, float value,
                    std::string text)
{
    return { std::move (id), std::move (hostId), std::move (name), std::move (choices), value, std::move (text) };
}

// Splits at each newline and drops any text after the last one, so every counted row must end in a
// newline.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (auto end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start))
    {
        result.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return result;
}
} // namespace

TEST (ListFormat, ShowsIdentifierNameRangeAndCurrentValue)
{
    std::vector<std::string> presets;
    for (int i = 0; i < 12; ++i)
        presets.push_back ("Preset " + std::to_string (i));

    const auto text = formatParameterList ({
        info ("mix", "urn:x:mix", "Mix", {}, 0.25f, "25"),
        info ("mode", "urn:x:mode", "Mode", { "Mono", "Uni", "Poly" }, 1.0f, "Poly"),
        info ("", "4242", "Unnamed", { "-", "off", "+" }, 0.5f, "off"),
        info ("layer_b", "urn:x:layer_b", "Layer B", presets, 3.0f / 11.0f, "Preset 3"),
    });
    const auto rows = lines (text);
    // One heading line, one line per parameter and one line per preset choice.
    ASSERT_EQ (rows.size(), 1u + 4u + 12u) << text;

    EXPECT_EQ (rows[1].rfind ("mix ", 0), 0u) << rows[1];
    EXPECT_NE (rows[1].find ("Mix"), std::string::npos);
    EXPECT_NE (rows[1].find ("0 to 1 = 0.25 (\"25\")"), std::string::npos) << rows[1];
    // A value of 1.0 over three choices picks index 2; for the presets, 3/11 over twelve choices
    // picks index 3.
    EXPECT_NE (rows[2].find ("choice of 3 = \"Poly\" (index 2): Mono | Uni | Poly"), std::string::npos) << rows[2];
    // rfind from position 0 tests for a prefix, so the row must start with the host number.
    EXPECT_EQ (rows[3].rfind ("#4242", 0), 0u) << "a VST3 parameter without a known identifier shows its number: " << rows[3];
    EXPECT_NE (rows[4].find ("choice of 12 = \"Preset 3\" (index 3)"), std::string::npos) << rows[4];
    EXPECT_NE (rows[5].find ("0: Preset 0"), std::string::npos) << rows[5];
    EXPECT_NE (rows[16].find ("11: Preset 11"), std::string::npos) << rows[16];
}
