#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: the theme's colours on JUCE's colour identifiers, rotary knobs with a glowing
// value arc, pill-shaped buttons that join into rows, and rounded tooltips.
class VeltrinLook : public juce::LookAndFeel_V4
{
public:
    VeltrinLook();

    // Puts the current theme's colours on the JUCE colour identifiers the editor's parts use.
    void refreshColours();

    // Knob positions up to this show only the track: a value arc would be a speck.
    static constexpr float kArcThreshold = 0.002f;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& slider) override;
    // A bar slider shows its whole travel on its background colour, not only the filled part.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> mouse,
                                           juce::Rectangle<int> parentArea) override;

private:
    static juce::Colour buttonFill (const juce::Button& button, bool highlighted);
};
