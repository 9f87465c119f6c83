#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The settings button: a cog on a rounded square, lit while the settings page is open.
class Gear : public juce::Button
{
public:
    Gear();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
