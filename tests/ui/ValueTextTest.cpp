/*
 * Checks that knobValueText turns a knob id and a normalised position into text a musician reads,
 * and that it returns nothing for knobs that keep their parameter's own text. It also checks how
 * secondsText picks its unit and its number of decimals. Each case table pins the exact positions
 * where the wording changes.
 */
#include "ui/ValueText.h"

#include <gtest/gtest.h>

namespace
{

struct TextCase
{
    const char* id;
    double x;
    const char* expected;
};

TEST (KnobValueText, ReadsInMusiciansTerms)
{
    // Cases come in pairs on each side of a switch. Register changes between 0.119 and 0.12 and
    // again between 0.88 and 0.881. Mix reads as one layer up to 0.004 and from 0.996. The b_
    // knobs still read "preset" at 0.502 and 0.5049, just beside the centre.
    const TextCase cases[] {
        { "register", 0.0, "8'" },       { "register", 0.119, "8'" },     { "register", 0.12, "8' + 4'" },
        { "register", 0.88, "8' + 4'" }, { "register", 0.881, "4'" },     { "swell", 0.0, "4 ms" },
        { "swell", 0.5, "1.0 s" },       { "swell", 1.0, "8.0 s" },       { "decay", 0.0, "20 ms" },
        { "decay", 1.0, "6.0 s" },       { "sustain", 0.5, "50 %" },      { "sustain", 1.0, "100 %" },
        { "release", 0.0, "50 ms" },     { "release", 1.0, "12 s" },      { "mix", 0.0, "A" },
        { "mix", 0.004, "A" },           { "mix", 0.5, "A 50 | 50 B" },   { "mix", 0.25, "A 75 | 25 B" },
        { "mix", 0.996, "B" },           { "mix", 1.0, "B" },             { "b_sustain", 0.5, "preset" },
        { "b_sustain", 1.0, "+100 %" },  { "b_sustain", 0.0, "-100 %" },  { "b_sustain", 0.75, "+50 %" },
        { "b_sustain", 0.502, "preset" },{ "b_attack", 0.5, "preset" },   { "b_attack", 0.5049, "preset" },
        { "b_decay", 1.0, "\xc3\x97" "8.0" }, { "b_release", 0.25, "\xc3\x97" "0.35" },
        { "b_attack", 0.6, "\xc3\x97" "1.5" },
    };
    for (const auto& c : cases)
    {
        const auto text = knobValueText (c.id, c.x);
        ASSERT_TRUE (text.has_value()) << c.id;
        // Expected strings are decoded as UTF-8 so that multi-byte characters compare equal to the
        // ones knobValueText builds.
        EXPECT_EQ (*text, juce::String::fromUTF8 (c.expected)) << c.id << " at " << c.x;
    }
}

TEST (KnobValueText, OtherKnobsKeepTheirParameterText)
{
    for (const char* id : { "tone", "ensemble", "space", "volume", "bow" })
        EXPECT_FALSE (knobValueText (id, 0.5).has_value()) << id;
}

TEST (KnobValueText, ValuesOutsideTheKnobReadAsItsEnds)
{
    // Positions outside 0 … 1 must give the same text as the nearest end, so -0.5 reads like 0 and
    // 7 reads like 1.
    EXPECT_EQ (knobValueText ("release", -0.5), knobValueText ("release", 0.0));
    EXPECT_EQ (knobValueText ("mix", 7.0), knobValueText ("mix", 1.0));
}

TEST (SecondsText, SwitchesUnitAndDecimalsAtOneAndTenSeconds)
{
    // Below one second the text is whole milliseconds, so 0.9994 gives 999 ms and not 1000. From 1
    // s it has one decimal (9.94 gives 9.9 s). From 10 s it is whole seconds (12.05 gives 12 s).
    const std::pair<double, const char*> cases[] {
        { 0.004, "4 ms" }, { 0.9994, "999 ms" }, { 1.0, "1.0 s" }, { 9.94, "9.9 s" }, { 10.0, "10 s" }, { 12.05, "12 s" }
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (secondsText (seconds), expected) << seconds;
}

} // namespace
