/*
 * Draws VeltrinLook's knobs, buttons and bars into off-screen images and compares chosen pixels
 * with the theme's colours. Knob arcs are matched by nearest colour, because antialiasing blends
 * their edges. It also checks where tooltips are placed and how ThemeDots hit-tests, hovers, picks
 * and paints its ring. The helpers give each test its own look and a fresh image, so no state
 * passes between tests except the current theme, which ThemeFixture provides.
 */
#include "Mouse.h"
#include "ThemeFixture.h"

#include "ui/Theme.h"
#include "ui/ThemeDots.h"
#include "ui/VeltrinLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float kPi = juce::MathConstants<float>::pi;

// How far apart two colours are, summed over the three channels.
int distance (juce::Colour a, juce::Colour b)
{
    // The result runs from 0 for equal colours to 765, and alpha is ignored, so a pixel's
    // transparency does not change it.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
         + std::abs (a.getBlue() - b.getBlue());
}

// A knob drawn by the look alone, 100 × 100 on the theme's card colour.
juce::Image drawKnob (float position, bool hot)
{
    VeltrinLook look;
    juce::Slider slider;
    // The look reads the "hot" property from the slider's properties, so it must be set before
    // drawing.
    slider.getProperties().set ("hot", hot);
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    g.fillAll (col::card());
    // The travel runs from 1.2π to 2.8π, so position p ends the value arc at 1.2π + 1.6π·p.
    look.drawRotarySlider (g, 0, 0, 100, 100, position, 1.2f * kPi, 2.8f * kPi, slider);
    return image;
}

// The pixel on the knob's arc (radius 44 about the centre) at `angle`, 0 up, clockwise.
juce::Colour arcPixel (const juce::Image& image, float angle)
{
    // getPointOnCircumference measures angles from straight up and clockwise. The point is rounded
    // to the nearest whole pixel.
    const auto p = juce::Point<float> (50.0f, 50.0f).getPointOnCircumference (44.0f, angle);
    return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
}

TEST (VeltrinLookKnob, ValueArcAppearsOnlyAboveTheSmallestPosition)
{
    const float start = 1.2f * kPi;
    // At 0.001 the arc start must still look like track, and at 0.003 like accent. The threshold
    // for drawing any value arc therefore lies between these two positions.
    const auto nearlyZero = arcPixel (drawKnob (0.001f, false), start);
    const auto justAbove = arcPixel (drawKnob (0.003f, false), start);
    EXPECT_LT (distance (nearlyZero, col::track()), distance (nearlyZero, col::accent()));
    EXPECT_LT (distance (justAbove, col::accent()), distance (justAbove, col::track()));
}

TEST (VeltrinLookKnob, HotKnobsDrawTheirArcInTheSecondAccent)
{
    // 2π is the midpoint of 1.2π … 2.8π. At position 0.25 the value ends at 1.6π, before this
    // point, so the pixel there shows only track.
    const float top = 2.0f * kPi; // half way along the travel
    // A tolerance of 40 out of 765 allows for antialiasing blending the arc with the card behind
    // it.
    EXPECT_LT (distance (arcPixel (drawKnob (1.0f, true), top), col::hot()), 40);
    EXPECT_LT (distance (arcPixel (drawKnob (1.0f, false), top), col::accent()), 40);
    EXPECT_LT (distance (arcPixel (drawKnob (0.25f, true), top), col::track()), 40) << "beyond the value: track only";
}

juce::Image drawButton (juce::TextButton& button)
{
    VeltrinLook look;
    // The image starts fully transparent, so any pixel the look leaves unpainted has alpha 0.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Both calls pass false for highlighted and down, so each picture shows the resting state of
    // the button.
    look.drawButtonBackground (g, button, {}, false, false);
    look.drawButtonText (g, button, false, false);
    return image;
}

bool anyPixelNear (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (distance (image.getPixelAt (x, y), colour) < 30 && image.getPixelAt (x, y).getAlpha() > 200)
                return true;
    return false;
}

TEST (VeltrinLookButton, ToggledButtonInsideAJoinedRowIsASquareAccentBlockWithTextOnAccent)
{
    juce::TextButton middle ("POLY");
    middle.setBounds (0, 0, 60, 30);
    // Connected on both sides, the button must draw square corners; a lone button draws rounded
    // ones.
    middle.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    middle.setToggleState (true, juce::dontSendNotification);
    const auto image = drawButton (middle);
    EXPECT_EQ (image.getPixelAt (1, 1), col::accent()) << "square top-left corner";
    EXPECT_EQ (image.getPixelAt (58, 28), col::accent()) << "square bottom-right corner";
    // The block is inset by one pixel, so the corner pixel stays transparent while (1, 1) is
    // already accent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "one unit of margin";
    EXPECT_TRUE (anyPixelNear (image, col::onAccent()));
}

TEST (VeltrinLookButton, LoneButtonIsAPillOnTheTrackColour)
{
    juce::TextButton lone ("SAVE");
    lone.setBounds (0, 0, 60, 30);
    const auto image = drawButton (lone);
    // With rounded corners even (1, 1) and (58, 28) lie outside the pill's shape.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (58, 28).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (30, 3), col::track());
    EXPECT_FALSE (anyPixelNear (image, col::accent()));
}

TEST (VeltrinLookButton, BigButtonUsesTheSecondAccentUnlessDisabled)
{
    juce::TextButton big ("MUTATE");
    big.setBounds (0, 0, 80, 30);
    // The "big" property chooses the hot fill, and disabling the button returns it to track.
    big.getProperties().set ("big", true);
    EXPECT_EQ (drawButton (big).getPixelAt (40, 3), col::hot());
    big.setEnabled (false);
    EXPECT_EQ (drawButton (big).getPixelAt (40, 3), col::track());
}

TEST (VeltrinLookBar, BarShowsItsWholeTravelAndFillsUpToTheValue)
{
    VeltrinLook look;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setColour (juce::Slider::trackColourId, col::hot());
    bar.setColour (juce::Slider::backgroundColourId, col::track());
    juce::Image image (juce::Image::ARGB, 150, 34, true);
    juce::Graphics g (image);
    g.fillAll (col::card());
    // The value 45 in a range from 0 to 150 fills up to x = 45. Pixel 20 lies inside the fill and
    // pixel 120 lies beyond it.
    look.drawLinearSlider (g, 0, 0, 150, 34, 45.0f, 0.0f, 150.0f, juce::Slider::LinearBar, bar);
    EXPECT_EQ (image.getPixelAt (20, 17), col::hot()) << "filled up to the value";
    EXPECT_EQ (image.getPixelAt (120, 17), col::track()) << "the rest of the travel";
}

TEST (VeltrinLookTooltip, BoxStaysInsideItsParent)
{
    struct Case
    {
        juce::Rectangle<int> parent;
        juce::Point<int> mouse;
        juce::Rectangle<int> expected;
    };
    // The box is 300 × 62, centred on the mouse and 18 px below it, then held inside the parent. A
    // mouse at (500, 100) gives x 350 and y 118. A mouse at (10, 10) holds x at 0. A mouse at
    // (1850, 470) gives x 1560 = 1860 − 300 and a bottom edge at 480. A parent smaller than the
    // box gives the parent's own bounds.
    const Case cases[] {
        { { 0, 0, 1860, 480 }, { 500, 100 }, { 350, 118, 300, 62 } },
        { { 0, 0, 1860, 480 }, { 10, 10 }, { 0, 28, 300, 62 } },
        { { 0, 0, 1860, 480 }, { 1850, 470 }, { 1560, 418, 300, 62 } },
        { { 100, 50, 1000, 400 }, { 120, 60 }, { 100, 78, 300, 62 } },
        { { 0, 0, 200, 40 }, { 150, 30 }, { 0, 0, 200, 40 } },
    };
    VeltrinLook look;
    for (const auto& c : cases)
        EXPECT_EQ (look.getTooltipBounds ("help", c.mouse, c.parent), c.expected)
            << c.parent.toString() << " mouse " << c.mouse.toString();
}

using ThemeDotsTest = ThemeFixture;

TEST_F (ThemeDotsTest, NeighbouringHitZonesTouchAndEndAfterTheLastDot)
{
    ThemeDots dots;
    dots.setBounds (0, 0, ThemeDots::preferredWidth(), 64);
    // The dot centres lie at x = 28j + 9, that is 9, 37, 65 and 93. Each zone ends halfway to the
    // next centre, at 22/23 and 78/79. The outer zones reach 14 px past the end centres, to -5 and
    // 106, so they extend beyond the component's bounds.
    EXPECT_EQ (dots.getWidth(), 102);
    struct Case
    {
        int x, y, expected;
    };
    const Case cases[] { { -5, 32, 0 }, { -6, 32, -1 }, { 22, 32, 0 }, { 23, 32, 1 }, { 78, 32, 2 }, { 79, 32, 3 },
                         { 106, 32, 3 }, { 107, 32, -1 }, { 40, 17, 1 }, { 40, 16, -1 }, { 40, 46, 1 }, { 40, 47, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (dots.dotAt ({ c.x, c.y }), c.expected) << c.x << ", " << c.y;
}

TEST_F (ThemeDotsTest, HoverNamesTheThemeAndClickPicksIt)
{
    ThemeDots dots;
    dots.setBounds (0, 0, ThemeDots::preferredWidth(), 64);
    int picked = -1;
    dots.onPick = [&] (int i) { picked = i; };

    // x = -3 lies outside the component but inside dot 0's zone, so hovering there still names
    // that dot's theme.
    dots.mouseMove (mouseAt (dots, { -3.0f, 32.0f }));
    EXPECT_EQ (dots.getTooltip(), "Theme: Ink");
    dots.mouseMove (mouseAt (dots, { 60.0f, 32.0f }));
    EXPECT_EQ (dots.getTooltip(), "Theme: Walnut");
    dots.mouseMove (mouseAt (dots, { 107.0f, 32.0f }));
    // Outside every zone the tooltip is cleared rather than left at the last name.
    EXPECT_EQ (dots.getTooltip(), "");

    // A click outside every zone must not call onPick, so picked stays at -1.
    dots.mouseDown (mouseAt (dots, { 107.0f, 32.0f }));
    EXPECT_EQ (picked, -1);
    dots.mouseDown (mouseAt (dots, { 90.0f, 30.0f }));
    EXPECT_EQ (picked, 3);
}

TEST_F (ThemeDotsTest, RingMarksTheCurrentTheme)
{
    ThemeDots dots;
    dots.setBounds (0, 0, ThemeDots::preferredWidth(), 64);
    for (int theme = 0; theme < 4; ++theme)
    {
        // The theme must be set before paint, because the ring follows the current theme and not
        // the last dot picked.
        veltrin_theme::set (theme, false);
        juce::Image image (juce::Image::ARGB, dots.getWidth(), dots.getHeight(), true);
        juce::Graphics g (image);
        dots.paint (g);
        // The ring passes 3 px outside each dot: above the dot's top, on its centre line.
        for (int j = 0; j < 4; ++j)
        {
            const auto ringPixel = image.getPixelAt (28 * j + 9, 20);
            // y 20 lies just above a dot, so only the ring reaches it. It must be opaque above the
            // current theme's dot alone.
            EXPECT_EQ (ringPixel.getAlpha() > 100, j == theme) << "theme " << theme << ", dot " << j;
        }
    }
}

} // namespace
