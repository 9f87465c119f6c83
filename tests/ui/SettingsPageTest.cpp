/*
 * Checks SettingsPage against a MidiControl on a ParameterHost. Each control on the page edits the
 * MidiControl and saves it to a settings file, while refresh shows the control's values without
 * saving. Learned controller bindings appear in a list with a per-row cross and a clear-all
 * button, and the layout holds fixed positions at 900 by 380. A fresh MidiControl read from the
 * same file shows what was saved.
 */
#include "MessagePump.h"
#include "Mouse.h"
#include "ParameterHost.h"
#include "ui/SettingsPage.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A page on a MidiControl with a settings file of the test's own, at the panel's page size.
class Page : public ::testing::Test
{
protected:
    Page()
    {
        // Sized before any test runs, so the layout checks see bounds for 900 by 380.
        page.setSize (900, 380);
        page.setVisible (true);
    }
    ~Page() override { folder.deleteRecursively(); }

    // What a new instance reads from the settings file.
    std::unique_ptr<MidiControl> reread() { return std::make_unique<MidiControl> (host, "", "", settingsFile); }

    // The slider's text box is a Label child, and text typed into it goes through the slider's own
    // parsing.
    juce::Label& tuneText()
    {
        for (auto* child : page.tuneSlider().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::logic_error ("the tune slider has no text box");
    }

    // getNonexistentChildFile picks an unused name, so each test gets its own folder. Nothing
    // creates the folder in advance, so the settings file exists only once something saves.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("settings", "");
    const juce::File settingsFile = folder.getChildFile ("Settings.xml");
    ParameterHost host;
    MidiControl control { host, "", "", settingsFile };
    SettingsPage page { control };
};

TEST_F (Page, EveryMidiSettingIsEditedAndKeptInTheSettingsFile)
{
    struct Edit
    {
        const char* what;
        std::function<void (SettingsPage&)> edit;
        std::function<bool (const MidiControl&)> holds;
    };
    // Channel box IDs are one past the value: ID 1 is All, stored as 0, and ID 4 is channel 3. In
    // the bend box, ID 4 is 7, ID 5 is 12 and ID 6 is 24. Takeover ID 2 is Pickup, stored as 1.
    const Edit edits[] = {
        { "channel 16", [] (SettingsPage& p) { p.channelBox().setSelectedId (17, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.channel == 16; } },
        { "channel All", [] (SettingsPage& p) { p.channelBox().setSelectedId (1, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.channel == 0; } },
        { "channel 3", [] (SettingsPage& p) { p.channelBox().setSelectedId (4, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.channel == 3; } },
        { "bend 7", [] (SettingsPage& p) { p.bendBox().setSelectedId (4, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.bendRange == 7; } },
        { "bend 24", [] (SettingsPage& p) { p.bendBox().setSelectedId (6, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.bendRange == 24; } },
        { "pickup", [] (SettingsPage& p) { p.takeoverBox().setSelectedId (2, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return c.takeover == 1; } },
        { "tune 432", [] (SettingsPage& p) { p.tuneSlider().setValue (432.0, juce::sendNotificationSync); },
          [] (const MidiControl& c) { return std::abs (c.tuneHz - 432.0f) < 1.0e-4f; } },
    };
    for (const auto& e : edits)
    {
        e.edit (page);
        EXPECT_TRUE (e.holds (control)) << e.what;
        EXPECT_TRUE (e.holds (*reread())) << e.what << " was not saved";
    }
}

TEST_F (Page, TypedTunesSnapToATenthAndStayInRange)
{
    // Typed text is snapped to a tenth and clamped to 430..450 Hz, and a trailing Hz is accepted.
    // So 445.27 becomes 445.3, 460 becomes 450 and 400 becomes 430.
    for (auto [typed, stored] : { std::pair { "445.27", 445.3f }, std::pair { "460", 450.0f }, std::pair { "400 Hz", 430.0f },
                                  std::pair { "441.0 Hz", 441.0f } })
    {
        tuneText().setText (typed, juce::sendNotificationSync);
        EXPECT_NEAR (control.tuneHz.load(), stored, 1.0e-3f) << typed;
        EXPECT_NEAR (reread()->tuneHz.load(), stored, 1.0e-3f) << typed;
    }
    EXPECT_EQ (page.tuneSlider().getTextFromValue (440.0), "440.0 Hz");
}

TEST_F (Page, RefreshShowsWhatTheControlHoldsWithoutWritingBack)
{
    // A bend range of 3 has no entry of its own: the box shows As the sound while the control
    // keeps 3.
    control.channel = 5;
    control.bendRange = 3;
    control.takeover = 1;
    control.tuneHz = 437.5f;
    page.refresh();
    EXPECT_EQ (page.channelBox().getText(), "5");
    EXPECT_EQ (page.bendBox().getText(), "As the sound");
    EXPECT_EQ (page.takeoverBox().getText(), "Pickup");
    EXPECT_DOUBLE_EQ (page.tuneSlider().getValue(), 437.5);
    EXPECT_EQ (page.themeBox().getSelectedId(), veltrin_theme::index() + 1);
    EXPECT_EQ (control.bendRange.load(), 3);
    EXPECT_FALSE (settingsFile.exists()) << "refreshing saved the settings";

    control.bendRange = 12;
    page.refresh();
    EXPECT_EQ (page.bendBox().getSelectedId(), 5);
}

TEST_F (Page, ALearnCompletedWhileOpenIsListedAtOnceAndClearAllEmptiesTheList)
{
    EXPECT_FALSE (page.clearAllButton().isEnabled());
    control.learnTarget = "register";
    // With a learn target set, a controller message binds controller 74 to that target. The list
    // catches up on the message loop, hence the pump.
    control.handle ({ 74, 64 }, 1000.0);
    ASSERT_TRUE (pumpUntil ([this] { return page.assignments().size() == 1; }, 10000));
    EXPECT_EQ (page.assignments()[0], std::make_pair (74, juce::String ("register")));
    EXPECT_EQ (page.assignmentList().getModel()->getNumRows(), 1);
    EXPECT_TRUE (page.clearAllButton().isEnabled());
    EXPECT_EQ (reread()->bindings.size(), 1u);

    page.clearAllButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page.assignments().empty(); }, 10000));
    EXPECT_TRUE (control.bindings.empty());
    EXPECT_TRUE (reread()->bindings.empty());
    EXPECT_FALSE (page.clearAllButton().isEnabled());
}

TEST_F (Page, ClickingTheCrossOfARowRemovesOnlyThatController)
{
    control.assign (10, "register");
    control.assign (20, "bow");
    control.assign (30, "glass");
    ASSERT_TRUE (pumpUntil ([this] { return page.assignments().size() == 3; }, 10000));
    auto& list = page.assignmentList();

    // Row 1 is controller 20. Only the cross near the row's right end removes a binding, so a
    // click 20 pixels in must leave all three.
    page.listBoxItemClicked (1, mouseAt (list, { 20.0f, 36.0f }));
    pumpFor (50);
    EXPECT_EQ (control.bindings.size(), 3u) << "a click away from the cross removed a row";

    // A click 12 pixels from the list's right edge lands on the cross.
    page.listBoxItemClicked (1, mouseAt (list, { (float) list.getWidth() - 12.0f, 36.0f }));
    ASSERT_TRUE (pumpUntil ([this] { return page.assignments().size() == 2; }, 10000));
    EXPECT_TRUE (control.bindings.contains (10));
    EXPECT_FALSE (control.bindings.contains (20));
    EXPECT_TRUE (control.bindings.contains (30));
    EXPECT_FALSE (reread()->bindings.contains (20));
}

TEST_F (Page, AllNotesOffRaisesPanicOnlyAndTheOtherButtonsCallTheirCallbacks)
{
    // Panic is a flag on the control and is not written to the file.
    page.allNotesOffButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return control.panic.load(); }, 10000));
    EXPECT_FALSE (settingsFile.exists());

    int theme = -1;
    page.onTheme = [&theme] (int i) { theme = i; };
    // Theme box IDs are one past the theme index, so ID 3 reports 2.
    page.themeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (theme, 2);

    bool closed = false;
    page.onClose = [&closed] { closed = true; };
    page.closeButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&closed] { return closed; }, 10000));
}

TEST_F (Page, LayoutPlacesTheLeftColumnControlsAndTheLearnListAboveClearAll)
{
    // The close button sits 8 pixels from the top and the right: 860 + 32 = 892.
    EXPECT_EQ (page.closeButton().getBounds(), juce::Rectangle<int> (860, 8, 32, 24));
    // The left column starts at x 192, with rows stepping by 38 pixels from y 58.
    EXPECT_EQ (page.channelBox().getBounds(), juce::Rectangle<int> (192, 58, 220, 30));
    EXPECT_EQ (page.bendBox().getBounds(), juce::Rectangle<int> (192, 96, 220, 30));
    EXPECT_EQ (page.tuneSlider().getBounds(), juce::Rectangle<int> (192, 134, 380, 30));
    EXPECT_EQ (page.allNotesOffButton().getBounds(), juce::Rectangle<int> (192, 248, 160, 30));
    const auto clear = page.clearAllButton().getBounds();
    const auto list = page.assignmentList().getBounds();
    // Clear all ends 22 pixels from the right and 14 from the bottom of the page.
    EXPECT_EQ (clear.getRight(), 878);
    EXPECT_EQ (clear.getBottom(), 366);
    EXPECT_EQ (list.getBottom(), clear.getY() - 8);
    EXPECT_EQ (list.getY(), 58 + 22);
    // At 20 by 20, no child may be given a negative width.
    page.setSize (20, 20);
    for (auto* c : page.getChildren())
        EXPECT_GE (c->getWidth(), 0);
}
} // namespace
