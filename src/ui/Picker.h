#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Chooses layer B's preset through the "layer_b" parameter: a menu with one sub-menu per run of
// presets of one category, and arrows that step through the list. It never loads a preset
// itself; the layer-B worker follows the parameter.
class LayerBPicker : public juce::Component
{
public:
    explicit LayerBPicker (juce::AudioProcessorValueTreeState& state);

    // Selects the preset `by` places away, wrapping at both ends; the parameter follows once the
    // selection is announced.
    void step (int by);

    juce::ComboBox& box() noexcept { return presetBox; }
    juce::TextButton& previousButton() noexcept { return previous; }
    juce::TextButton& nextButton() noexcept { return next; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::ComboBox presetBox;
    juce::TextButton previous;
    juce::TextButton next;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerBPicker)
};
