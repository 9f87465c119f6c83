/*
 * Builds the parameter list in a fixed order: one float or choice per macro, then the layer-B
 * preset choice, the mutate amount, and one three-way switch per direction axis. Each identifier
 * is registered with version 1.
 */
#include "plugin/ParameterLayout.h"

#include "veltrin/FmPresets.h"
#include "veltrin/Macros.h"

namespace
{
// Shows a float parameter through a double-to-text formatter; the length-limit argument is
// ignored.
juce::AudioParameterFloatAttributes textAttributes (std::string (*toText) (double))
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [toText] (float value, int) { return juce::String (toText (value)); });
}
} // namespace

juce::StringArray layerBChoiceNames()
{
    juce::StringArray names;
    // Names are added in the order veltrinFmPresets returns them, so a choice index is a preset
    // position.
    for (const auto& preset : nyvel::veltrin::veltrinFmPresets())
        names.add (juce::String::fromUTF8 (preset.name.c_str()));
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout veltrinMakeLayout()
{
    using namespace nyvel::veltrin;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& macro : macros())
    {
        const juce::ParameterID id { macro.id, 1 };
        // A macro without choices becomes a 0…1 float defaulting to macro.def; otherwise a choice
        // defaulting to defaultChoiceIndex.
        if (macro.choices.empty())
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, macro.label, juce::NormalisableRange<float> (0.0f, 1.0f), macro.def,
                textAttributes (knobValueText)));
        }
        else
        {
            juce::StringArray choices;
            for (const auto& choice : macro.choices)
                choices.add (juce::String::fromUTF8 (choice.c_str()));
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, macro.label, choices,
                                                                      defaultChoiceIndex (macro)));
        }
    }

    // An empty list becomes "Init", "Init"; a single preset "X" becomes "X", "X".
    auto presets = layerBChoiceNames();
    // A choice needs two entries for a defined normalised value; a one-preset list repeats its entry.
    while (presets.size() < 2)
        presets.add (presets.isEmpty() ? "Init" : presets[0]);
    // When "Warm Blanket" is missing, indexOf gives -1 and std::max falls back to index 0.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "layer_b", 1 }, "Layer B", presets, std::max (0, presets.indexOf ("Warm Blanket"))));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "b_amount", 1 }, "Mutate amount", juce::NormalisableRange<float> (0.0f, 1.0f), 0.3f,
        textAttributes (percentValueText)));

    // Each axis yields an identifier such as "dir_bright", with choices "-", "off" and "+",
    // defaulting to index 1, "off".
    for (const auto* axis : kDirectionAxes)
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { juce::String ("dir_") + axis, 1 }, juce::String ("Mutate ") + axis,
            juce::StringArray { "-", "off", "+" }, 1));

    return layout;
}
