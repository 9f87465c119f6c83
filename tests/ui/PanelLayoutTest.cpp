/*
 * Pins the panel's layout at its 1860 by 480 design size. The fixture tests read the bounds of the
 * open panel's named children and its card list. The PanelLayoutMath tests call layoutPanel and
 * PanelItem::weight on hand-built groups. The expected numbers follow a 16-pixel outer margin, a
 * header row at y 25, cards from y 64, and the strip and keyboard along the bottom.
 */
#include "EditorFixture.h"

#include "ui/PanelLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using PanelLayoutTest = EditorFixture;

juce::Rectangle<int> boundsOf (juce::Component& component)
{
    return component.getBounds();
}

TEST_F (PanelLayoutTest, HeaderSitsWhereTheDesignPutsIt)
{
    auto& p = panel();
    ASSERT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 1860, 480));

    // Start buttons are found by the ID "start " plus the name and sit 90 pixels apart from x
    // 1476, so CELLO spans 1746 to 1836.
    const char* starts[] { "STRINGS", "PAD", "GLASS", "CELLO" };
    for (int i = 0; i < 4; ++i)
    {
        auto* button = dynamic_cast<juce::TextButton*> (p.findChildWithID (juce::String ("start ") + starts[i]));
        ASSERT_NE (button, nullptr) << starts[i];
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (1476 + 90 * i, 25, 90, 30)) << starts[i];
    }
    EXPECT_EQ (boundsOf (child<juce::Component> ("preset bar")), juce::Rectangle<int> (1122, 25, 340, 30));
    EXPECT_EQ (boundsOf (child<juce::Component> ("gear")), juce::Rectangle<int> (1074, 25, 34, 30));
    EXPECT_EQ (boundsOf (child<juce::Component> ("panic")), juce::Rectangle<int> (978, 25, 84, 30));
    EXPECT_EQ (boundsOf (child<juce::Component> ("theme dots")), juce::Rectangle<int> (278, 0, 102, 64));
}

TEST_F (PanelLayoutTest, KeyboardMutatorAndSettingsFillTheContentArea)
{
    // Keyboard and strip span the 1828 pixels between the margins, and the keyboard ends 16 above
    // the bottom; the settings page covers the whole area from y 64 down to 464.
    EXPECT_EQ (boundsOf (child<juce::Component> ("keyboard")), juce::Rectangle<int> (16, 368, 1828, 96));
    EXPECT_EQ (boundsOf (child<juce::Component> ("mutator")), juce::Rectangle<int> (16, 256, 1828, 96));
    EXPECT_EQ (boundsOf (child<juce::Component> ("settings")), juce::Rectangle<int> (16, 64, 1828, 400));

    auto& keyboard = child<juce::MidiKeyboardComponent> ("keyboard");
    EXPECT_EQ (keyboard.getRangeStart(), 24);
    EXPECT_EQ (keyboard.getRangeEnd(), 95);
    // Notes 24 to 95 are six octaves, which is 42 white keys, so each key is 1828 / 42, about 43.5
    // pixels wide.
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), 1828.0f / 42.0f);
    EXPECT_EQ (keyboard.getOctaveForMiddleC(), 4);
}

TEST_F (PanelLayoutTest, FiveCardsShareTheWidthByWhatTheyHold)
{
    const auto& groups = panel().groupList();
    ASSERT_EQ (groups.size(), 5u);
    const char* titles[] { "VOICE", "COLOUR", "SHAPE", "LAYER B", "ROOM" };
    // Weights: three knobs and a three-way switch; three knobs; four lettered knobs; the picker,
    // a five-way switch, four lettered knobs and a knob; two knobs and a three-way switch.
    const double weights[] { 5.1, 3.0, 2.64, 8.84, 4.1 };
    // 23.68 is the sum of the weights, and 1828 + 16 - 5 * 36 = 1664 is the row less four 16-pixel
    // gaps and 20 pixels of padding per card. One unit is about 70.27, so VOICE is about 70.27 *
    // 5.1 + 20 = 378 wide. The sums imply that a knob weighs 1.0, a lettered knob 0.66 and the
    // picker 2.9.
    const double unit = (1828.0 + 16.0 - 36.0 * 5) / 23.68;
    int left = 16;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto& bounds = groups[g].bounds;
        EXPECT_EQ (groups[g].title, titles[g]);
        // The one-pixel tolerance allows for each share being rounded to whole pixels.
        EXPECT_NEAR (bounds.getX(), left, 1) << titles[g];
        EXPECT_EQ (bounds.getY(), 64) << titles[g];
        EXPECT_EQ (bounds.getHeight(), 176) << titles[g];
        // The last card's width is not predicted: it takes what rounding leaves, so that it ends
        // at 1844.
        if (g + 1 < groups.size())
        {
            EXPECT_NEAR (bounds.getWidth(), unit * weights[g] + 20.0, 1.0) << titles[g];
        }
        left = bounds.getRight() + 16;
    }
    EXPECT_EQ (groups.back().bounds.getRight(), 1844) << "the last card reaches the right margin";
}

TEST_F (PanelLayoutTest, EveryControlLiesInsideItsCardBelowTheTitle)
{
    for (const auto& group : panel().groupList())
    {
        int previousRight = group.bounds.getX();
        for (auto* component : group.components)
        {
            ASSERT_NE (component, nullptr) << group.title;
            const auto bounds = component->getBounds();
            // Controls are checked in list order: each must start at or after the previous one's
            // right edge and at least 34 pixels below the card's top.
            EXPECT_TRUE (group.bounds.contains (bounds)) << group.title << ": " << bounds.toString();
            EXPECT_GE (bounds.getY(), group.bounds.getY() + 34) << group.title << ": " << bounds.toString();
            EXPECT_GE (bounds.getX(), previousRight) << group.title << ": controls overlap";
            EXPECT_GT (bounds.getWidth(), 30) << group.title;
            previousRight = bounds.getRight();
        }
    }
}

TEST (PanelLayoutMath, SharesNeverOverrunAndTheLastTakesTheRest)
{
    const std::vector<std::vector<PanelItem>> groups {
        { { PanelItem::knob }, { PanelItem::knob }, { PanelItem::knob } },
        { { PanelItem::picker }, { PanelItem::absent }, { PanelItem::choiceSwitch, 5 }, { PanelItem::letterKnob } },
    };
    const auto area = layoutPanel ({ 0, 0, 1860, 480 }, groups, 4, 4);
    ASSERT_EQ (area.groups.size(), 2u);
    for (const auto& group : area.groups)
    {
        for (size_t i = 0; i + 1 < group.items.size(); ++i)
            EXPECT_LE (group.items[i].getRight(), group.items[i + 1].getX());
        // The last item ends inside the card's 10-pixel inner margin, with 0.01 allowed for float
        // error, yet less than 16 short of it, so the leftover width goes to it.
        EXPECT_LE (group.items.back().getRight(), group.bounds.getRight() - 10.0f + 0.01f);
        EXPECT_GT (group.items.back().getRight(), group.bounds.getRight() - 10.0f - 16.0f) << "the last takes the rest";
    }
    EXPECT_FLOAT_EQ (area.groups.back().bounds.getRight(), 1844.0f);
}

TEST (PanelLayoutMath, SwitchWeightGrowsMoreSlowlyFromFourChoices)
{
    // Switch weights per choice count are 2.1 for three, 1.94 for four and 2.3 for five.
    EXPECT_FLOAT_EQ ((PanelItem { PanelItem::choiceSwitch, 3 }).weight(), 2.1f);
    EXPECT_FLOAT_EQ ((PanelItem { PanelItem::choiceSwitch, 4 }).weight(), 1.94f);
    EXPECT_FLOAT_EQ ((PanelItem { PanelItem::choiceSwitch, 5 }).weight(), 2.3f);
}

TEST (PanelLayoutMath, TinyBoundsGiveEmptyAreasNotNegativeOnes)
{
    // A 20 by 20 panel is smaller than its own margins, so every derived width and height must
    // clamp at zero.
    const auto area = layoutPanel ({ 0, 0, 20, 20 }, { { { PanelItem::knob } } }, 4, 4);
    EXPECT_GE (area.keyboard.getHeight(), 0.0f);
    EXPECT_GE (area.content.getWidth(), 0.0f);
    for (const auto& group : area.groups)
    {
        EXPECT_GE (group.bounds.getWidth(), 0.0f);
        EXPECT_GE (group.bounds.getHeight(), 0.0f);
    }
}

} // namespace
