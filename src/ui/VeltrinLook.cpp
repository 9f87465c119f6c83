/*
 * Draws the editor's controls in the theme's colours. refreshColours copies the current palette
 * onto JUCE colour identifiers, so it has to run again after a theme change before new colours
 * show. Knobs and buttons read the per-component "hot" and "big" properties to choose hot or
 * accent colours. The linear slider and text box overrides restyle JUCE's defaults and still defer
 * to them for the actual drawing or creation.
 */
#include "ui/VeltrinLook.h"

#include "ui/Theme.h"

#include <algorithm>

namespace
{
// Tooltip size in pixels; getTooltipBounds shrinks it when the parent area is smaller.
constexpr int kTooltipWidth = 300;
constexpr int kTooltipHeight = 62;
} // namespace

VeltrinLook::VeltrinLook()
{
    // Sets the colours once at construction so controls use the current palette before any theme
    // change.
    refreshColours();
}

void VeltrinLook::refreshColours()
{
    // Outlines are made transparent so boxes and editors read as flat fills; only a focused text
    // editor gets an outline, in the hot colour.
    const auto clear = juce::Colours::transparentBlack;
    setColour (juce::Slider::textBoxTextColourId, col::dim());
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Label::textColourId, col::text());
    setColour (juce::TooltipWindow::textColourId, col::text());
    setColour (juce::ComboBox::backgroundColourId, col::track());
    setColour (juce::ComboBox::textColourId, col::text());
    setColour (juce::ComboBox::outlineColourId, clear);
    setColour (juce::ComboBox::focusedOutlineColourId, clear);
    setColour (juce::ComboBox::arrowColourId, col::hot());
    setColour (juce::PopupMenu::backgroundColourId, col::card().brighter (0.08f));
    setColour (juce::PopupMenu::textColourId, col::text());
    setColour (juce::PopupMenu::highlightedBackgroundColourId, col::hot());
    setColour (juce::PopupMenu::highlightedTextColourId, col::onAccent());
    setColour (juce::PopupMenu::headerTextColourId, col::dim());
    setColour (juce::TextEditor::backgroundColourId, col::track());
    setColour (juce::TextEditor::textColourId, col::text());
    setColour (juce::TextEditor::highlightColourId, col::hot().withAlpha (0.4f));
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, col::hot());
    setColour (juce::CaretComponent::caretColourId, col::hot());
}

void VeltrinLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    // Keeps a 3-pixel margin on each side, clamped at zero for tiny bounds; a 60×50 area gives
    // usable 54×44, so r = 22 around the margin's centre.
    const float usableW = static_cast<float> (std::max (width - 6, 0));
    const float usableH = static_cast<float> (std::max (height - 6, 0));
    const float r = std::min (usableW, usableH) / 2.0f;
    const juce::Point<float> centre (static_cast<float> (x) + 3.0f + usableW / 2.0f,
                                     static_cast<float> (y) + 3.0f + usableH / 2.0f);
    const float arcRadius = r - 3.0f;
    // A knob whose "hot" property is true draws its arc in the hot colour, any other in the
    // accent.
    const auto arcColour = static_cast<bool> (slider.getProperties()["hot"]) ? col::hot() : col::accent();

    // Builds an arc from the start angle to `to` on the shared radius, used for both the full
    // track and the value part.
    auto arc = [&] (float to)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, to, true);
        return path;
    };
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;

    g.setColour (col::track());
    g.strokePath (arc (endAngle), juce::PathStrokeType (2.0f, curved, rounded));

    const float valueAngle = startAngle + position * (endAngle - startAngle);
    if (position > kArcThreshold)
    {
        const auto value = arc (valueAngle);
        // The value arc is stroked twice: a wide faint stroke as a glow, then a thin solid one on
        // top.
        g.setColour (arcColour.withAlpha (0.18f));
        g.strokePath (value, juce::PathStrokeType (7.0f, curved, rounded));
        g.setColour (arcColour);
        g.strokePath (value, juce::PathStrokeType (2.5f, curved, rounded));
    }

    // The face is inset from r by a quarter of r, at most 11 pixels: r = 22 gives k = 16.28, r =
    // 60 gives k = 49. With no room left, the face and pointer are skipped.
    const float k = r - std::min (0.26f * r, 11.0f);
    if (k <= 0.0f)
        return;
    g.setGradientFill (juce::ColourGradient (col::face().brighter (0.25f), centre.x, centre.y - r,
                                             col::face().darker (0.3f), centre.x, centre.y + r, false));
    g.fillEllipse (centre.x - k, centre.y - k, 2.0f * k, 2.0f * k);
    g.setColour (col::cardEdge().brighter (0.35f));
    g.drawEllipse (centre.x - k, centre.y - k, 2.0f * k, 2.0f * k, 1.0f);

    // Angle 0 points up and angles grow clockwise, as the slider's own angles do.
    const auto along = [&] (float distance)
    {
        return centre.getPointOnCircumference (distance, valueAngle);
    };
    g.setColour (col::text().withAlpha (0.92f));
    // The pointer runs from 35 % of the face radius to 4 pixels short of its rim, never ending
    // before its start.
    g.drawLine (juce::Line<float> (along (0.35f * k), along (std::max (k - 4.0f, 0.35f * k))), 2.2f);
}

juce::Colour VeltrinLook::buttonFill (const juce::Button& button, bool highlighted)
{
    // A "big" button fills with the hot colour, brighter under the mouse, and with the track
    // colour when disabled; other buttons use the accent when toggled on, else the track colour,
    // and turn half transparent when disabled.
    if (static_cast<bool> (button.getProperties()["big"]))
    {
        if (! button.isEnabled())
            return col::track();
        return highlighted ? col::hot().brighter (0.15f) : col::hot();
    }
    auto fill = button.getToggleState() ? col::accent() : (highlighted ? col::track().brighter (0.2f) : col::track());
    return button.isEnabled() ? fill : fill.withAlpha (0.5f);
}

void VeltrinLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // The bar's whole area is painted first so JUCE's filled part lands on top of it.
    if (slider.isBar())
    {
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (juce::Rectangle<int> (x, y, width, height).toFloat().reduced (0.0f, 0.5f));
    }
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, position, minPosition, maxPosition, style, slider);
}

void VeltrinLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool)
{
    // Radius of half the height makes the ends fully round; corners on a connected side stay
    // square so neighbouring buttons join into one pill.
    const auto area = button.getLocalBounds().toFloat().reduced (1.0f);
    const float radius = area.getHeight() / 2.0f;
    const bool squareLeft = button.isConnectedOnLeft();
    const bool squareRight = button.isConnectedOnRight();

    juce::Path pill;
    pill.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                              ! squareLeft, ! squareRight, ! squareLeft, ! squareRight);
    g.setColour (buttonFill (button, highlighted));
    g.fillPath (pill);
}

void VeltrinLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool big = static_cast<bool> (button.getProperties()["big"]);
    juce::Colour colour;
    // Text on a toggled button or an enabled big button sits on an accent or hot fill, so it uses
    // the on-accent colour.
    if (button.getToggleState() || (big && button.isEnabled()))
        colour = col::onAccent();
    else
        colour = col::text().withAlpha (button.isEnabled() ? 0.8f : 0.35f);
    g.setColour (colour);
    g.setFont (juce::Font (11.5f, juce::Font::bold).withExtraKerningFactor (0.08f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

juce::Label* VeltrinLook::createSliderTextBox (juce::Slider& slider)
{
    // Keeps JUCE's editable label and only restyles it: smaller font, dim text, no background or
    // outline.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (juce::Font (11.5f));
    label->setColour (juce::Label::textColourId, col::dim());
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

void VeltrinLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    g.setColour (col::card().brighter (0.15f));
    // The edge is inset half a pixel so its 1-pixel stroke falls on whole pixels.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);
    g.setColour (col::accent().withAlpha (0.55f));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 9.0f, 1.0f);
    g.setColour (col::text());
    g.setFont (juce::Font (13.0f));
    // Text keeps 12 pixels at the sides and 6 above and below, wrapping to at most four lines.
    g.drawFittedText (text, juce::Rectangle<int> (12, 6, std::max (width - 24, 0), std::max (height - 12, 0)),
                      juce::Justification::centredLeft, 4);
}

juce::Rectangle<int> VeltrinLook::getTooltipBounds (const juce::String&, juce::Point<int> mouse,
                                                    juce::Rectangle<int> parentArea)
{
    // The box is centred horizontally on the mouse and sits 18 pixels below it, pulled back inside
    // at the right or bottom: with a parent spanning 0…800 and the mouse at x = 780, left =
    // min(630, 500) = 500.
    const int w = std::min (parentArea.getWidth(), kTooltipWidth);
    const int h = std::min (parentArea.getHeight(), kTooltipHeight);
    // A parent narrower or lower than the box pins it to its left or top edge.
    const int left = std::max (parentArea.getX(), std::min (mouse.x - 150, parentArea.getRight() - kTooltipWidth));
    const int top = std::max (parentArea.getY(), std::min (mouse.y + 18, parentArea.getBottom() - kTooltipHeight));
    return { left, top, w, h };
}
