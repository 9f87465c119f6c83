/*
 * Tests the editor's MIDI-learn marks and menu through rendered snapshots and panel queries. The
 * pixel helpers count how many pixels in a rectangle moved towards, or sit near, the accent
 * colour, so a test can tell that a mark appeared without fixing its exact look. Each test changes
 * processor->midiControl and sends a synchronous change message so the panel updates before the
 * next snapshot. It then checks pictures, banner text, menu items or child components.
 */
#include "EditorFixture.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{

using LearnOverlay = EditorFixture;

// Manhattan distance over RGB, ignoring alpha, ranging from 0 to 765.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Pixels inside `area` that came clearly closer to `colour` from one picture to the next.
int pixelsTurnedTowards (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (after.getPixelAt (x, y), colour) + 8 < distance (before.getPixelAt (x, y), colour))
                ++count;
    return count;
}

// Pixels of the panel's picture inside `area` that are close to `colour`.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 60)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) < tolerance)
                ++count;
    return count;
}

TEST_F (LearnOverlay, LearnedControllerIsNamedAboveItsKnob)
{
    auto* tone = panel().controlFor ("tone");
    ASSERT_NE (tone, nullptr);
    // The 34 by 12 strip right-aligned just above the knob, where the controller's name is drawn.
    const juce::Rectangle<int> label (tone->getRight() - 34, tone->getY() - 12, 34, 12);
    auto* space = panel().controlFor ("space");
    const juce::Rectangle<int> other (space->getRight() - 34, space->getY() - 12, 34, 12);
    const auto before = snapshot();

    processor->midiControl.assign (74, "tone");
    // Delivers the change at once rather than through the message loop, so the next snapshot
    // already shows it.
    processor->midiControl.sendSynchronousChangeMessage();
    const auto after = snapshot();
    EXPECT_GT (pixelsTurnedTowards (before, after, label, col::accent()), 10);
    // The same strip above the unbound space control must not move towards the accent at all.
    EXPECT_EQ (pixelsTurnedTowards (before, after, other, col::accent()), 0) << "only the bound control is marked";
}

TEST_F (LearnOverlay, ControlBeingLearnedIsOutlinedAndTheBannerNamesIt)
{
    EXPECT_EQ (panel().learnBanner(), "");
    auto* space = panel().controlFor ("space");
    // The outline is looked for 3 pixels outside the control's bounds. The sampled strip is 3 by
    // 10 pixels across its left edge at mid-height.
    const auto outline = space->getBounds().expanded (3);
    const juce::Rectangle<int> leftEdge (outline.getX() - 1, outline.getCentreY() - 5, 3, 10);
    const juce::Rectangle<int> banner (290, 16, 60, 6);
    const auto before = snapshot();
    EXPECT_EQ (pixelsNear (before, leftEdge, col::accent(), 40), 0);

    processor->midiControl.learnTarget = "space";
    processor->midiControl.sendSynchronousChangeMessage();
    const auto learning = snapshot();
    EXPECT_GT (pixelsNear (learning, leftEdge, col::accent(), 40), 5);
    EXPECT_TRUE (panel().learnBanner().contains ("control SPACE."));
    EXPECT_TRUE (panel().learnBanner().startsWith ("MIDI LEARN: "));
    // Every pixel of the 60 by 6 banner strip must have moved towards the accent.
    EXPECT_EQ (pixelsTurnedTowards (before, learning, banner, col::accent()), banner.getWidth() * banner.getHeight())
        << "the banner tints its whole area";

    // The settings page covers the panel: no marks over it.
    panel().showSettings (true);
    EXPECT_EQ (pixelsTurnedTowards (before, snapshot(), banner, col::accent()), 0);
    panel().showSettings (false);
}

// Flattens a menu into text: section headers in brackets, separators as ---, and other items as
// id:text.
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSectionHeader ? "[" + item.text + "]"
                   : item.isSeparator   ? juce::String ("---")
                                        : juce::String (item.itemID) + ":" + item.text);
    }
    return items;
}

TEST_F (LearnOverlay, MenuOffersLearnForgetAndSettings)
{
    EXPECT_EQ (itemsOf (panel().learnMenuFor ("tone")).joinIntoString ("|"),
               "[Tone]|1:MIDI Learn|---|3:MIDI settings...");

    processor->midiControl.assign (74, "tone");
    EXPECT_EQ (itemsOf (panel().learnMenuFor ("tone")).joinIntoString ("|"),
               "[Tone  (CC 74)]|1:MIDI Learn|2:Forget CC 74|---|3:MIDI settings...");

    processor->midiControl.learnTarget = "tone";
    EXPECT_EQ (itemsOf (panel().learnMenuFor ("tone"))[1], "1:Cancel MIDI Learn");
}

TEST_F (LearnOverlay, MenuChoicesStartAndCancelLearnForgetAndOpenSettings)
{
    auto& control = processor->midiControl;
    // Choice 1 toggles learning, so the second identical call cancels it.
    panel().learnMenuChosen ("mix", 1);
    EXPECT_EQ (control.learnTarget, "mix");
    panel().learnMenuChosen ("mix", 1);
    EXPECT_EQ (control.learnTarget, "");

    control.assign (20, "mix");
    control.assign (21, "tone");
    // Choice 2 removes only CC 20, the controller bound to mix.
    panel().learnMenuChosen ("mix", 2);
    EXPECT_EQ (control.bindings.count (20), 0u);
    EXPECT_EQ (control.bindings.count (21), 1u) << "only that control's controller is forgotten";

    // Choice 0, a dismissed menu, leaves learning off and the settings page closed.
    panel().learnMenuChosen ("mix", 0);
    EXPECT_EQ (control.learnTarget, "");
    EXPECT_FALSE (child<juce::Component> ("settings").isVisible());

    panel().learnMenuChosen ("mix", 3);
    EXPECT_TRUE (child<juce::Component> ("settings").isVisible());
    EXPECT_TRUE (child<juce::Button> ("gear").getToggleState());
}

TEST_F (LearnOverlay, GearOpensAndClosesTheSettingsPage)
{
    auto& gear = child<juce::Button> ("gear");
    auto& page = child<SettingsPage> ("settings");
    gear.triggerClick();
    // triggerClick delivers the click through the message queue, so messages are pumped until the
    // page shows.
    ASSERT_TRUE (pumpUntil ([&] { return page.isVisible(); }));
    EXPECT_TRUE (gear.getToggleState());
    page.onClose();
    EXPECT_FALSE (page.isVisible());
    EXPECT_FALSE (gear.getToggleState());
}

TEST_F (LearnOverlay, KeyboardFollowsTheMidiChannelSetting)
{
    auto& keyboard = child<juce::MidiKeyboardComponent> ("keyboard");
    auto& control = processor->midiControl;
    // A setting of 0 shows on the keyboard as channel 1. Every other setting maps straight across.
    const std::pair<int, int> cases[] { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 16, 16 } };
    for (const auto& [setting, expected] : cases)
    {
        control.channel = setting;
        control.sendSynchronousChangeMessage();
        EXPECT_EQ (keyboard.getMidiChannel(), expected) << setting;
    }
}

} // namespace
