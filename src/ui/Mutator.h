#pragma once

#include "plugin/VeltrinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The MUTATE strip: the AMOUNT bar, a pair of direction switches per axis, and MUTATE, UNDO and
// RESET. It moves parameters and posts jobs to the layer-B worker; what it shows of the worker
// is polled (refresh), so the message thread never waits for a search.
class MutatorStrip : public juce::Component
{
public:
    explicit MutatorStrip (VeltrinProcessor& processor);
    ~MutatorStrip() override;

    // Brings the buttons and the status line up to date with the worker.
    void refresh();

    // Colours the AMOUNT bar from the current theme (the rest is painted with it).
    void applyColours();

    // The status line as it is painted now.
    juce::String status() const;

    juce::Slider& amountSlider() noexcept { return amount; }
    // Direction buttons in screen order: left, right, next axis …
    juce::TextButton& directionButton (size_t i) noexcept { return *directionButtons[i]; }
    size_t numDirectionButtons() const noexcept { return directionButtons.size(); }
    juce::TextButton& mutateButton() noexcept { return mutate; }
    juce::TextButton& undoButton() noexcept { return undo; }
    juce::TextButton& resetButton() noexcept { return reset; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void post (int kind);

    VeltrinProcessor& processor;
    juce::Slider amount;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;
    std::vector<std::unique_ptr<juce::TextButton>> directionButtons;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> directionAttachments;
    juce::TextButton mutate;
    juce::TextButton undo;
    juce::TextButton reset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MutatorStrip)
};
