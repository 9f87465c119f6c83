/*
 * Turns normalised knob values into the panel's own wording: each macro's curve maps x in 0…1 to
 * seconds, percent, feet or layer shares, and an unknown id yields nothing so that knob keeps its
 * parameter's text.
 */
#include "ui/ValueText.h"

#include <cmath>

juce::String secondsText (double t)
{
    // Under one second shows whole milliseconds (0.25 gives "250 ms"); under ten seconds one
    // decimal (2.44 gives "2.4 s"); above that whole seconds.
    if (t < 1.0)
        return juce::String (juce::roundToInt (1000.0 * t)) + " ms";
    if (t < 10.0)
        return juce::String (t, 1) + " s";
    return juce::String (juce::roundToInt (t)) + " s";
}

namespace
{

// The B envelope knobs scale the preset's times by 1/8 … 8, centre = as the preset.
juce::String factorText (double x)
{
    // A small dead zone around the centre reads "preset"; elsewhere 2^(6(x−0.5)) runs from 1/8 at
    // 0 to 8 at 1, so x = 0.75 gives 2^1.5 and reads "×2.8".
    if (std::abs (x - 0.5) < 0.005)
        return "preset";
    const double factor = std::pow (2.0, 6.0 * (x - 0.5));
    return juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (factor, factor < 1.0 ? 2 : 1);
}

juce::String mixText (double x)
{
    const int b = juce::roundToInt (100.0 * x);
    if (b <= 0)
        return "A";
    if (b >= 100)
        return "B";
    return "A " + juce::String (100 - b) + " | " + juce::String (b) + " B";
}

juce::String sustainOffsetText (double x)
{
    // 200 × (x − 0.5) spans −100 … +100 percent, so x = 0.6 reads "+20 %".
    const int a = juce::roundToInt (200.0 * (x - 0.5));
    if (a == 0)
        return "preset";
    return (a > 0 ? "+" : "") + juce::String (a) + " %";
}

} // namespace

std::optional<juce::String> knobValueText (const juce::String& id, double value)
{
    const double x = juce::jlimit (0.0, 1.0, value);
    if (id == "register")
        return x < 0.12 ? "8'" : (x > 0.88 ? "4'" : "8' + 4'");
    if (id == "swell")
        return secondsText (8.0 * x * x * x + 0.004);
    if (id == "decay")
        return secondsText (6.0 * x * x + 0.02);
    if (id == "sustain")
        return juce::String (juce::roundToInt (100.0 * x)) + " %";
    if (id == "release")
        return secondsText (12.0 * std::pow (x, 2.5) + 0.05);
    if (id == "mix")
        return mixText (x);
    if (id == "b_attack" || id == "b_decay" || id == "b_release")
        return factorText (x);
    if (id == "b_sustain")
        return sustainOffsetText (x);
    return std::nullopt;
}
