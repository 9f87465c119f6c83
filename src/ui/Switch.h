#pragma once

#include "ui/LearnControls.h"
#include "veltrin/Macros.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// A choice macro as a joined row of buttons under a caption; exactly the chosen one is lit.
class Switch : public juce::Component
{
public:
    Switch (juce::AudioProcessorValueTreeState& parameters, const nyvel::veltrin::Macro& macro);

    // Right-click or Ctrl-click on any of its buttons.
    std::function<void()> onRightClick;

    const std::vector<std::unique_ptr<LearnButton>>& buttons() const noexcept { return choiceButtons; }
    int numChoices() const noexcept { return static_cast<int> (choiceButtons.size()); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int kCaptionHeight = 22;
    static constexpr int kButtonHeight = 30;

private:
    void show (float value);

    juce::String captionText;
    std::vector<std::unique_ptr<LearnButton>> choiceButtons;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};
