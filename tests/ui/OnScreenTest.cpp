// Tests that need a real X display: menus, accessibility, hosted editors. CTest runs them under
// Xvfb (see CMakeLists.txt); started without a display they are skipped.
#include "BuiltPlugin.h"
#include "EditorFixture.h"
#include "Mouse.h"
#include "XErrors.h"

#include "ui/Knob.h"
#include "ui/Switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Puts the fixture's editor on the desktop so it has a real window, which opening a popup menu
// needs.
class OnScreen : public EditorFixture
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display: run under xvfb-run";
        tolerateXErrors();
        EditorFixture::SetUp();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // SetUp can skip before EditorFixture::SetUp has run, so the fixture is torn down only when a
    // processor exists.
    void TearDown() override
    {
        if (processor != nullptr)
            EditorFixture::TearDown();
    }
};

TEST_F (OnScreen, RightClickOrCtrlClickOpensTheLearnMenuWithoutMovingTheControl)
{
    auto& slider = child<Knob> ("tone").slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys ways[] { juce::ModifierKeys::rightButtonModifier,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) };
    // Each way drags 80 px up from the knob's centre. The drag must not move the value, and a true
    // result from dismissAllActiveMenus shows a menu was open. The second pump lets the dismissal
    // finish before the next way is tried.
    for (const auto& way : ways)
    {
        const float before = parameter ("tone").getValue();
        dragOn (slider, centre, centre.translated (0.0f, -80.0f), way);
        pumpFor (50);
        EXPECT_EQ (parameter ("tone").getValue(), before) << way.getRawFlags();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu open; " << way.getRawFlags();
        pumpFor (50);
    }

    // A right click on one of the switch's buttons must also open the menu and leave the choice as
    // it was.
    auto& button = *child<Switch> ("mode").buttons()[0];
    const float before = parameter ("mode").getValue();
    const auto middle = button.getLocalBounds().getCentre().toFloat();
    dragOn (button, middle, middle, juce::ModifierKeys::rightButtonModifier);
    pumpFor (50);
    EXPECT_EQ (parameter ("mode").getValue(), before);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu open";
    pumpFor (50);
}

TEST_F (OnScreen, ControlsTellAssistiveTechnologyTheirNameValueAndRole)
{
    // At 0.5 the mix knob's text is the even split, and the value interface must report that same
    // text.
    parameter ("mix").setValueNotifyingHost (0.5f);
    auto* knob = child<Knob> ("mix").slider.getAccessibilityHandler();
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (knob->getTitle(), "Mix");
    ASSERT_NE (knob->getValueInterface(), nullptr);
    EXPECT_EQ (knob->getValueInterface()->getCurrentValueAsString(), "A 50 | 50 B");
    EXPECT_TRUE (knob->getHelp().contains ("Layer mix"));

    // With mode at 0, the first button is the checked one and every other button is unchecked.
    parameter ("mode").setValueNotifyingHost (0.0f);
    auto& mode = child<Switch> ("mode");
    for (size_t j = 0; j < mode.buttons().size(); ++j)
    {
        auto* button = mode.buttons()[j]->getAccessibilityHandler();
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getRole(), juce::AccessibilityRole::button);
        EXPECT_TRUE (button->getCurrentState().isCheckable());
        EXPECT_TRUE (button->getTitle().startsWith ("Mode "));
        EXPECT_EQ (button->getCurrentState().isChecked(), j == 0) << j;
    }
}

// Loads the built plug-in in each format instead of using the editor fixture; like OnScreen, it
// skips when there is no display.
class OnScreenHosted : public testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display: run under xvfb-run";
        tolerateXErrors();
    }
};

// A host opens and closes the editor as the user shows and hides it, while the audio thread
// keeps playing; each editor must come up whole and go away without leaving anything behind.
TEST_P (OnScreenHosted, EditorOpensAndClosesTwentyTimesWhileAudioRuns)
{
    juce::String error;
    auto plugin = loadBuiltPlugin (GetParam(), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
    // Plays the host's audio thread: a note on every 40 blocks, stepping through 12 pitches from
    // 60, and all notes off 20 blocks after each one. blocks publishes the running count for the
    // main thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        int n = 0;
        while (playing)
        {
            juce::MidiBuffer midi;
            if (n % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (n / 40) % 12, 0.8f), 0);
            if (n % 40 == 20)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            ++n;
            blocks = n;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (30);
        // The editor must keep the 1860:480 proportion (about 3.875) to within 0.05 and be at
        // least 930 px wide, half of 1860.
        EXPECT_NEAR (editor->getWidth() / static_cast<double> (editor->getHeight()), 1860.0 / 480.0, 0.05) << "round " << round;
        EXPECT_GE (editor->getWidth(), 930) << "round " << round;
        // JUCE's LV2 hosting embeds the plug-in's window and answers its resize notices with a
        // call it posts without a lifetime check: let those arrive before the host window goes.
        pumpFor (200);
        // Destroys the editor while the audio thread is still processing; the short pump lets
        // pending messages through before the next round.
        editor.reset();
        pumpFor (10);
    }

    // More than five further blocks after the last round show the audio thread is still running.
    const int before = blocks.load();
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > before + 5; })) << "audio kept running";
    // Stops and joins the audio thread before releasing the plug-in's resources, so processBlock
    // cannot be running while they go.
    playing = false;
    audio.join();
    plugin->releaseResources();
}

// Names each instance by its format, so test names end in VST3 or LV2.
std::string formatName (const testing::TestParamInfo<PluginFormat>& format)
{
    return format.param == PluginFormat::vst3 ? "VST3" : "LV2";
}

INSTANTIATE_TEST_SUITE_P (Formats, OnScreenHosted, testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatName);

} // namespace
