#pragma once

#include "ui/LearnControls.h"
#include "veltrin/Macros.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One macro knob: a caption over a rotary slider with its value text below.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& parameters, const nyvel::veltrin::Macro& macro, bool hot,
          const juce::String& letter);

    // Text boxes, captions and arcs use the theme's colours: called when the theme changes.
    void applyColours();

    bool hasLetter() const noexcept { return letterCaption; }
    const juce::String& caption() const noexcept { return captionText; }

    LearnSlider slider;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The caption row above the slider.
    static constexpr int kCaptionHeight = 20;

private:
    juce::String captionText;
    bool letterCaption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
