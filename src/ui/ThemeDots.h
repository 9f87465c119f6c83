#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A row of one dot per theme, each showing its background and accent; clicking a dot picks it.
class ThemeDots : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kPitch = 28;
    static constexpr int kDot = 18;

    ThemeDots();

    // The width the row needs for every theme.
    static int preferredWidth();

    // The theme whose dot (with its margin) holds the point, or -1.
    int dotAt (juce::Point<int> point) const;

    std::function<void (int)> onPick;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
};
