#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A control's caption: one centred line in the theme's text colour. Text too wide for the area is
// squeezed down to `minimumScale` of its natural width, then cut with an ellipsis.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, const juce::Font& font,
                  float minimumScale);
