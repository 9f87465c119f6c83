/*
 * Draws a control's caption centred in the theme's text colour at 90 % opacity; a scale below one
 * lets it shrink to fit.
 */
#include "ui/Caption.h"

#include "ui/Theme.h"

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, const juce::Font& font,
                  float minimumScale)
{
    g.setColour (col::text().withAlpha (0.9f));
    g.setFont (font);
    // At a scale of 1 or more the text is never squeezed; drawText only cuts it off with an
    // ellipsis.
    if (minimumScale < 1.0f)
        g.drawFittedText (text, area, juce::Justification::centred, 1, minimumScale);
    else
        g.drawText (text, area, juce::Justification::centred, true);
}
