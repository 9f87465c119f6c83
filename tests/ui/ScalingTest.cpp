/*
 * Checks how the editor window scales the fixed 1860 by 480 panel. The window takes its opening
 * size from the ui_scale property in the saved state. Resizing keeps the design aspect between
 * half and twice natural size, and it writes ui_scale back. The panel keeps its design bounds
 * throughout while a transform scales its drawing.
 */
#include "EditorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using Scaling = EditorFixture;

// About 3.875, the design's width over its height.
constexpr double kAspect = 1860.0 / 480.0;

TEST_F (Scaling, SavedScaleOpensAtThatSizeWithinHalfAndTwice)
{
    // Saved scales are clamped to 0.5..2: 3 and infinity open at twice size, 0.1 opens at half
    // size, and 0.75 gives 1860 * 0.75 = 1395 by 360.
    const std::pair<juce::var, juce::Rectangle<int>> cases[] {
        { 3.0, { 0, 0, 3720, 960 } },
        { 2.0, { 0, 0, 3720, 960 } },
        { 0.75, { 0, 0, 1395, 360 } },
        { 0.5, { 0, 0, 930, 240 } },
        { 0.1, { 0, 0, 930, 240 } },
        { std::numeric_limits<double>::infinity(), { 0, 0, 3720, 960 } },
    };
    for (const auto& [saved, expected] : cases)
    {
        processor->parameters.state.setProperty ("ui_scale", saved, nullptr);
        openEditor();
        EXPECT_EQ (editor->getLocalBounds(), expected) << saved.toString();
        EXPECT_NEAR (panel().getTransform().mat00, expected.getWidth() / 1860.0, 1e-6) << saved.toString();
    }
}

TEST_F (Scaling, NoSavedScaleOpensScreenFittedAndNeverAboveNaturalSize)
{
    // A missing, zero, negative, non-numeric or NaN scale counts as none, and the window then fits
    // the screen between half and natural size.
    for (const juce::var& saved : { juce::var(), juce::var (0.0), juce::var (-1.0), juce::var ("large"),
                                   juce::var (std::numeric_limits<double>::quiet_NaN()) })
    {
        processor->parameters.state.removeProperty ("ui_scale", nullptr);
        if (! saved.isVoid())
            processor->parameters.state.setProperty ("ui_scale", saved, nullptr);
        openEditor();
        EXPECT_LE (editor->getWidth(), 1860) << saved.toString();
        EXPECT_GE (editor->getWidth(), 930) << saved.toString();
        EXPECT_NEAR (editor->getWidth() / static_cast<double> (editor->getHeight()), kAspect, 0.02) << saved.toString();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            EXPECT_EQ (editor->getWidth(), 1860) << "no screen: natural size";
        }
    }
}

TEST_F (Scaling, ResizingKeepsTheAspectAndTheLimits)
{
    struct Case
    {
        juce::Rectangle<int> asked;
        int minWidth, maxWidth;
    };
    // Asked sizes in another aspect are brought back to the design aspect; 100 by 100 is pushed up
    // to the 930 minimum and 9000 by 9000 down to the 3720 maximum.
    const Case cases[] {
        { { 0, 0, 1200, 480 }, 930, 3720 },
        { { 0, 0, 1860, 900 }, 930, 3720 },
        { { 0, 0, 100, 100 }, 930, 930 },
        { { 0, 0, 9000, 9000 }, 3720, 3720 },
    };
    for (const auto& c : cases)
    {
        editor->setBoundsConstrained (c.asked);
        EXPECT_GE (editor->getWidth(), c.minWidth) << c.asked.toString();
        EXPECT_LE (editor->getWidth(), c.maxWidth) << c.asked.toString();
        EXPECT_NEAR (editor->getWidth() / static_cast<double> (editor->getHeight()), kAspect, 0.02) << c.asked.toString();
        EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 1860, 480)) << "the panel keeps its design size";
    }
}

TEST_F (Scaling, HalfSizeWindowDrawsTheWholePanelAtHalfSize)
{
    editor->setSize (1860, 480);
    const auto natural = snapshot();
    editor->setSize (930, 240);
    EXPECT_NEAR (panel().getTransform().mat00, 0.5f, 1e-6f);
    EXPECT_NEAR (panel().getTransform().mat11, 0.5f, 1e-6f);
    const auto half = snapshot();
    ASSERT_EQ (half.getWidth(), 930);
    ASSERT_EQ (half.getHeight(), 240);

    // Flat areas read the same at (x, y) of the half-size picture and (2x, 2y) of the natural one:
    // background, a card, a white key near the right end and the keyboard's bottom-left.
    const juce::Point<int> flat[] { { 4, 20 }, { 12, 90 }, { 905, 225 }, { 40, 226 }, { 460, 60 } };
    for (const auto& p : flat)
    {
        const auto a = half.getPixelAt (p.x, p.y);
        const auto b = natural.getPixelAt (2 * p.x, 2 * p.y);
        // The tolerance is the sum of the red, green and blue differences, which must stay below
        // 24 of a possible 765.
        EXPECT_LT (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()), 24)
            << p.toString();
    }
}

TEST_F (Scaling, ScaleTravelsWithTheSavedStateAndReopensThere)
{
    // 1395 / 1860 = 0.75, and resizing stores that value into ui_scale.
    editor->setSize (1395, 360);
    EXPECT_NEAR (static_cast<double> (processor->parameters.state["ui_scale"]), 0.75, 1e-9);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    // The editor is destroyed first because it refers to the processor that is being replaced.
    editor.reset();
    processor = std::make_unique<VeltrinProcessor>();
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    openEditor();
    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (0, 0, 1395, 360));
}

} // namespace
