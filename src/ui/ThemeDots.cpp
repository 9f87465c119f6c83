/*
 * Draws one dot per palette, kPitch apart, and maps mouse positions back to a palette index with
 * dotAt(). Moving the mouse sets the tooltip to the theme's name, and a press passes the index to
 * onPick. The dots never change the theme themselves; the ring marking the current one is redrawn
 * from veltrin_theme::index() on each paint.
 */
#include "ui/ThemeDots.h"

#include "ui/Theme.h"

ThemeDots::ThemeDots()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Theme");
}

int ThemeDots::preferredWidth()
{
    // The last dot needs only kDot, not a full pitch: with four themes, 28 × 4 − 10 = 102 px.
    return kPitch * static_cast<int> (veltrin_theme::palettes().size()) - (kPitch - kDot);
}

int ThemeDots::dotAt (juce::Point<int> point) const
{
    // The zones reach 5 px left and 5 px right of each dot, so neighbouring zones touch.
    const int top = (getHeight() - kDot) / 2;
    // Vertically, the hit zone reaches 6 px above and below the dot.
    if (point.y < top - 6 || point.y >= top + kDot + 6)
        return -1;
    const int count = static_cast<int> (veltrin_theme::palettes().size());
    for (int j = 0; j < count; ++j)
        if (point.x >= kPitch * j - 5 && point.x < kPitch * j + kDot + 5)
            return j;
    return -1;
}

void ThemeDots::paint (juce::Graphics& g)
{
    const auto& palettes = veltrin_theme::palettes();
    const float y = static_cast<float> ((getHeight() - kDot) / 2);
    const float size = static_cast<float> (kDot);
    for (size_t j = 0; j < palettes.size(); ++j)
    {
        const auto& palette = palettes[j];
        const float x = static_cast<float> (kPitch * static_cast<int> (j));
        g.setColour (palette[veltrin_theme::bg]);
        g.fillEllipse (x, y, size, size);

        juce::Path rightHalf;
        // A half-disc in the accent colour over the background colour, so each dot shows both
        // colours of its theme.
        rightHalf.addPieSegment (x, y, size, size, 0.0f, juce::MathConstants<float>::pi, 0.0f);
        g.setColour (palette[veltrin_theme::accent]);
        g.fillPath (rightHalf);

        g.setColour (palette[veltrin_theme::text].withAlpha (0.35f));
        g.drawEllipse (x + 0.5f, y + 0.5f, size - 1.0f, size - 1.0f, 1.0f);

        // A ring 3 px outside the dot, in the current theme's text colour, marks the current
        // theme.
        if (static_cast<int> (j) == veltrin_theme::index())
        {
            g.setColour (col::text());
            g.drawEllipse (x - 3.0f, y - 3.0f, size + 6.0f, size + 6.0f, 1.6f);
        }
    }
}

void ThemeDots::mouseMove (const juce::MouseEvent& event)
{
    const int hit = dotAt (event.getPosition());
    setTooltip (hit < 0 ? juce::String() : "Theme: " + veltrin_theme::palettes()[static_cast<size_t> (hit)].name);
}

void ThemeDots::mouseDown (const juce::MouseEvent& event)
{
    // Sets the tooltip first, so a click that no mouse move came before still shows the right
    // name.
    mouseMove (event);
    const int hit = dotAt (event.getPosition());
    if (hit >= 0 && onPick)
        onPick (hit);
}
