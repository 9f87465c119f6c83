#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A right-click, or a click with Ctrl held, asks for the control's MIDI-learn menu instead of
// moving the control: the press, any drag that follows and its release never reach the normal
// handling, so the value stays where it was.
class LearnClick
{
public:
    std::function<void()> onRightClick;

    // True when the press was taken for the menu.
    bool takePress (const juce::MouseEvent& event);
    bool inProgress() const noexcept { return rightClickInProgress; }
    // True when the release belonged to a press taken for the menu.
    bool takeRelease();

private:
    bool rightClickInProgress = false;
};

class LearnSlider : public juce::Slider
{
public:
    LearnClick learn;

    // Arrow keys step a focused knob; these wrap each step so the host sees one complete edit.
    std::function<void()> onKeyStepBegin;
    std::function<void()> onKeyStepEnd;

    bool keyPressed (const juce::KeyPress& key) override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
};

class LearnButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    LearnClick learn;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
};
