/*
 * Paints the settings button as a cog on a rounded square. The fill is the accent while the toggle
 * state is on, and a brighter track colour while hovered. Clicking never changes the toggle state,
 * so whoever owns the button sets it.
 */
#include "ui/Gear.h"

#include "ui/Theme.h"

Gear::Gear() : juce::Button ("Settings")
{
    setTooltip ("Settings: MIDI channel, pitch bend range, tune, MIDI learn.");
    setClickingTogglesState (false);
}

void Gear::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const bool on = getToggleState();
    const auto fill = on ? col::accent() : (highlighted ? col::track().brighter (0.15f) : col::track());
    g.setColour (fill);
    g.fillRoundedRectangle (area, 7.0f);

    // u is the radius of the cog's body. Each tooth spans 0.68 u to 1.28 u from the centre, so it
    // overlaps the body and sticks out 0.28 u.
    const float u = 0.32f * area.getHeight();
    const auto centre = area.getCentre();
    juce::Path cog;
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        tooth.addRectangle (-0.2f * u, -1.28f * u, 0.4f * u, 0.6f * u);
        // Eight teeth at 45 degree steps around the origin; the whole path is moved to the centre
        // afterwards.
        cog.addPath (tooth, juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f * static_cast<float> (k)));
    }
    cog.addEllipse (-u, -u, 2.0f * u, 2.0f * u);
    cog.applyTransform (juce::AffineTransform::translation (centre));
    g.setColour (on ? col::onAccent() : col::text().withAlpha (0.85f));
    g.fillPath (cog);

    // The hole is filled with the background colour, so it reads as punched through the cog.
    const float hole = 0.36f * u;
    g.setColour (fill);
    g.fillEllipse (centre.x - hole, centre.y - hole, 2.0f * hole, 2.0f * hole);
}
