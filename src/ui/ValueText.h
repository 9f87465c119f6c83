#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a knob's text box reads for the normalised value x of macro `id`, where the panel says it
// in musicians' terms (feet, seconds, percent, layer shares); nothing for a knob that shows its
// parameter's own text.
std::optional<juce::String> knobValueText (const juce::String& id, double x);

// A time in seconds as the panel shows it: "250 ms", "2.4 s", "12 s".
juce::String secondsText (double seconds);
