/*
 * Paints the panel: background, logo and group cards under the children, then the MIDI-learn
 * overlay over them. paint draws the header and calls paintGroup for each group. paintOverChildren
 * adds paintLearnOverlay, which reads the processor's learn target and bindings against
 * controlMap. It puts a learn outline or a controller label on each registered control and a
 * banner built by learnBanner.
 */
#include "ui/VeltrinPanel.h"

#include "plugin/VeltrinProcessor.h"
#include "ui/Theme.h"

void VeltrinPanel::paint (juce::Graphics& g)
{
    g.fillAll (col::bg());
    // The final true makes the gradient radial: centred at (156, 10) and fading to transparent 420
    // units out, at x = 576.
    g.setGradientFill (juce::ColourGradient (col::accent().withAlpha (0.09f), 156.0f, 10.0f,
                                             col::accent().withAlpha (0.0f), 576.0f, 10.0f, true));
    g.fillAll();

    const auto bounds = getLocalBounds();
    // The logo band is 64 units high, or the whole height on a shorter panel.
    const int logoHeight = std::min (bounds.getHeight(), 64);
    const juce::Rectangle<int> name (bounds.getX() + 24, bounds.getY(), std::min (bounds.getWidth() - 48, 128), logoHeight);
    const auto nameFont = juce::Font (28.0f).withExtraKerningFactor (0.3f);
    g.setColour (col::text());
    g.setFont (nameFont);
    // A minimum horizontal scale of 0.8 lets the word squeeze onto its single line before it is
    // cut.
    g.drawFittedText ("NYVEL", name, juce::Justification::centredLeft, 1, 0.8f);
    // Measured with the same font, so the italic word starts right after the first one, but never
    // past the right edge of the name box.
    const int nameWidth = std::min (name.getWidth(), juce::roundToInt (nameFont.getStringWidthFloat ("NYVEL")));
    g.setColour (col::accent());
    g.setFont (juce::Font (28.0f, juce::Font::italic).withExtraKerningFactor (0.06f));
    g.drawText ("veltrin", juce::Rectangle<int> (name.getX() + nameWidth, bounds.getY(), 120, logoHeight),
                juce::Justification::centredLeft, false);

    for (const auto& group : groups)
        paintGroup (g, group);
}

void VeltrinPanel::paintGroup (juce::Graphics& g, const Group& group) const
{
    const auto card = group.bounds.toFloat();
    g.setColour (col::card());
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (col::cardEdge());
    g.drawRoundedRectangle (card.reduced (0.5f), 14.0f, 1.0f);

    // The title band is 34 units, or the whole card when the card is lower.
    const int titleHeight = std::min (group.bounds.getHeight(), 34);
    // Only these three titles take the second accent for their dot; every other group uses the
    // main accent.
    const bool secondAccent = group.title == "COLOUR" || group.title == "LAYER B" || group.title == "ROOM";
    g.setColour (secondAccent ? col::hot() : col::accent());
    // A 6-unit dot 18 units in, centred in the title band: with a 34-unit band its top is 17 − 3 =
    // 14 units below the card top.
    g.fillEllipse (card.getX() + 18.0f, card.getY() + static_cast<float> (titleHeight) / 2.0f - 3.0f, 6.0f, 6.0f);

    g.setColour (col::text().withAlpha (0.8f));
    g.setFont (juce::Font (12.0f, juce::Font::bold).withExtraKerningFactor (0.25f));
    // The title starts 32 units in, clear of the dot, which ends at 24.
    g.drawText (group.title, group.bounds.withTrimmedLeft (32).withHeight (titleHeight), juce::Justification::centredLeft,
                true);
}

void VeltrinPanel::paintOverChildren (juce::Graphics& g)
{
    // The settings page covers the panel, so the overlay is left out while it is visible.
    if (! settings.isVisible())
        paintLearnOverlay (g);
}

void VeltrinPanel::paintLearnOverlay (juce::Graphics& g) const
{
    const auto& control = processor.midiControl;
    const auto& learning = control.learnTarget;
    for (const auto& [id, component] : controlMap)
    {
        const auto bounds = component->getBounds();
        // The control waiting for its controller gets a 2-unit accent outline 3 units outside its
        // bounds and no controller label.
        if (learning.isNotEmpty() && id == learning)
        {
            g.setColour (col::accent());
            g.drawRoundedRectangle (bounds.expanded (3).toFloat(), 8.0f, 2.0f);
            continue;
        }
        // Other controls show the first valid controller bound to them, as a label such as "CC74"
        // in a 34 × 12 box just above their top-right corner.
        for (const auto& [cc, bound] : control.bindings)
        {
            if (cc < 0 || bound != id)
                continue;
            g.setColour (col::accent().withAlpha (0.75f));
            g.setFont (juce::Font (9.5f, juce::Font::bold));
            g.drawText ("CC" + juce::String (cc), juce::Rectangle<int> (bounds.getRight() - 34, bounds.getY() - 12, 34, 12),
                        juce::Justification::centredRight, false);
            break;
        }
    }

    if (learning.isEmpty())
        return;
    // The banner ends 20 units left of PANIC but keeps at least 100 units of width. With PANIC at
    // x = 1700 it spans 286 … 1680.
    const int right = std::max (panic.getX() - 20, 386);
    const juce::Rectangle<float> banner (286.0f, 14.0f, static_cast<float> (right - 286), 36.0f);
    g.setColour (col::accent().withAlpha (0.15f));
    g.fillRoundedRectangle (banner, 7.0f);
    g.setColour (col::accent());
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    // The text is inset 12 units from the banner's left edge and cut with an ellipsis when too
    // long.
    g.drawText (learnBanner(), banner.withLeft (298.0f), juce::Justification::centredLeft, true);
}

juce::String VeltrinPanel::learnBanner() const
{
    const auto& control = processor.midiControl;
    if (control.learnTarget.isEmpty())
        return {};
    return "MIDI LEARN: move a knob on your MIDI controller to control " + control.nameOf (control.learnTarget).toUpperCase()
         + ".  Right-click the control again to cancel.";
}
