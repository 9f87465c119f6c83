/*
 * Drives MidiControl, which ties MIDI controller numbers to processor parameters. Learn mode binds
 * the first usable controller moved, and bindings stay one-to-one. Takeover is either jump (0) or
 * pickup (1), and host gestures open on a controller's first message and close after a quiet
 * spell. Values queued with push are applied by timerCallback. Channel, bend range, tuning,
 * takeover and bindings are kept in an XML settings file: out-of-range values are repaired on
 * load, unreadable files are left untouched, and writers in several threads or processes never
 * leave it unparseable.
 */
#include "plugin/MidiControl.h"
#include "plugin/VeltrinProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// A fresh folder inside the test program's own home folder.
juce::File freshFolder()
{
    // An unused name under the home folder, so tests never share a settings file.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("midi", "");
    folder.createDirectory();
    return folder;
}

// A controller, a parameter and a settings file of the test's own.
class Learn : public testing::Test
{
protected:
    void SetUp() override
    {
        control = std::make_unique<MidiControl> (processor, "", "", freshFolder().getChildFile ("Settings.xml"));
        tone = processor.parameters.getParameter ("tone");
    }

    // Messages default to 1000 ms; tests that depend on timing pass their own times, usually 10 ms
    // apart.
    void send (int cc, int value, double nowMs = 1000.0) { control->handle ({ cc, value }, nowMs); }

    VeltrinProcessor processor;
    std::unique_ptr<MidiControl> control;
    juce::RangedAudioParameter* tone = nullptr;
};

// Counts host gestures on one processor.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only gesture begin and end are counted; the other callbacks do nothing.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0;
    int ended = 0;
};
} // namespace

TEST_F (Learn, ControllersFrom120UpNeverMoveAParameterEvenWhileLearning)
{
    const float before = tone->getValue();
    control->learnTarget = "tone";
    // These are the MIDI channel-mode controllers (120 to 127); they neither bind nor move
    // anything, and learning stays armed.
    for (int cc : { 120, 123, 127 })
        send (cc, 127);
    EXPECT_TRUE (control->bindings.empty());
    EXPECT_EQ (control->learnTarget, "tone");
    EXPECT_FLOAT_EQ (tone->getValue(), before);
}

TEST_F (Learn, FirstControllerMovedWhileLearningIsBoundAndTakesHoldAtOnceEvenInPickup)
{
    control->takeover = 1;
    control->learnTarget = "tone";
    // 127 maps to 1.0 and is applied at once, even in pickup, and learning ends after binding.
    send (21, 127);
    EXPECT_TRUE (control->learnTarget.isEmpty());
    ASSERT_EQ (control->bindings.count (21), 1u);
    EXPECT_EQ (control->bindings.at (21), "tone");
    EXPECT_FLOAT_EQ (tone->getValue(), 1.0f);
    // Already picked up by the learn, so 0 moves the parameter straight to 0.0.
    send (21, 0, 1010.0);
    EXPECT_FLOAT_EQ (tone->getValue(), 0.0f);
}

TEST_F (Learn, AParameterHasOneControllerAndAControllerOneParameter)
{
    control->assign (10, "tone");
    // Binding 11 to tone drops 10; binding 11 to space then drops tone; forgetCC removes by
    // controller and forget by parameter.
    control->assign (11, "tone");
    EXPECT_EQ (control->bindings, (std::map<int, juce::String> { { 11, "tone" } }));
    control->assign (11, "space");
    EXPECT_EQ (control->bindings, (std::map<int, juce::String> { { 11, "space" } }));
    control->assign (12, "tone");
    control->forgetCC (11);
    EXPECT_EQ (control->bindings, (std::map<int, juce::String> { { 12, "tone" } }));
    control->forget ("tone");
    EXPECT_TRUE (control->bindings.empty());
}

TEST_F (Learn, JumpModeMovesTheParameterWithTheFirstMessage)
{
    tone->setValueNotifyingHost (0.7f);
    control->assign (30, "tone");
    // Takeover 0 is jump: 0 moves the parameter from 0.7 to 0.0 at once.
    send (30, 0);
    EXPECT_FLOAT_EQ (tone->getValue(), 0.0f);
}

TEST_F (Learn, PickupWaitsUntilTheControllerReachesTheParameterAndAgainAfterAutomation)
{
    control->takeover = 1;
    tone->setValueNotifyingHost (0.7f);
    control->assign (30, "tone");

    struct Step { int value; float expected; };
    double now = 1000.0;
    // 0 and 60 (about 0.472) leave it at 0.7, while 88 (about 0.693, just under 0.7) is expected
    // to take hold; after that, 20 follows freely.
    for (const auto& step : { Step { 0, 0.7f }, Step { 60, 0.7f }, Step { 88, 88.0f / 127.0f }, Step { 20, 20.0f / 127.0f } })
    {
        send (30, step.value, now += 10.0);
        EXPECT_NEAR (tone->getValue(), step.expected, 1e-6) << step.value;
    }

    // The host automates the parameter: the controller has to pick it up again.
    tone->setValueNotifyingHost (0.3f);
    // 21 is about 0.165, short of 0.3, and 39 (about 0.307) picks it up again.
    send (30, 21, now += 10.0);
    EXPECT_FLOAT_EQ (tone->getValue(), 0.3f);
    send (30, 39, now += 10.0);
    EXPECT_NEAR (tone->getValue(), 39.0f / 127.0f, 1e-6);
}

TEST_F (Learn, PickupCatchesAControllerThatSweptAcrossBetweenTwoMessages)
{
    control->takeover = 1;
    tone->setValueNotifyingHost (0.5f);
    control->assign (31, "tone");

    send (31, 110, 1000.0); // far above, with nothing to cross from yet
    EXPECT_FLOAT_EQ (tone->getValue(), 0.5f);
    // 110 is about 0.866 and 10 about 0.079, so the two messages straddle 0.5 and the second takes
    // hold.
    send (31, 10, 1010.0);  // swept down across 0.5
    EXPECT_NEAR (tone->getValue(), 10.0f / 127.0f, 1e-6);
}

TEST_F (Learn, AGestureBeginsWithTheFirstMessageAndEndsQuarterOfASecondAfterTheLast)
{
    GestureCounter gestures;
    processor.addListener (&gestures);
    control->assign (40, "tone");

    send (40, 10, 1000.0);
    // The second message joins the open gesture instead of starting one.
    send (40, 20, 1100.0);
    EXPECT_EQ (gestures.begun, 1);
    // 1340 is 240 ms after the last message at 1100, still open; 1351 is 251 ms after, so it
    // closes.
    control->closeQuietGestures (1340.0);
    EXPECT_EQ (gestures.ended, 0);
    control->closeQuietGestures (1351.0);
    EXPECT_EQ (gestures.ended, 1);
    send (40, 30, 2000.0);
    EXPECT_EQ (gestures.begun, 2);

    // A gesture is closed on its own parameter even after the controller was bound elsewhere.
    control->assign (40, "space");
    // Closing at 3000 ends the tone gesture opened at 2000, although controller 40 now points to
    // space.
    control->closeQuietGestures (3000.0);
    EXPECT_EQ (gestures.ended, 2);
    // The counter is local to the test and must be detached before it goes out of scope.
    processor.removeListener (&gestures);
}

TEST_F (Learn, TheTimerHandsOnWhatTheAudioThreadQueued)
{
    control->assign (50, "tone");
    // Queued as the audio thread would queue them; controller 51 is unbound and must be dropped.
    control->push (50, 127);
    control->push (51, 0);
    control->timerCallback();
    EXPECT_FLOAT_EQ (tone->getValue(), 1.0f);
    MidiControl::Ev left;
    // The timer leaves the queue empty.
    EXPECT_FALSE (control->pop (left));
}

TEST_F (Learn, NamesComeFromTheParameters)
{
    // Display names come from the parameter, and an unknown id is returned as it is.
    EXPECT_EQ (control->nameOf ("swell"), "Attack");
    EXPECT_EQ (control->nameOf ("no_such_knob"), "no_such_knob");
}

namespace
{
class SettingsFile : public testing::Test
{
protected:
    // The file sits several folders below a fresh folder, so writing it has to create the parents
    // first.
    juce::File file() const { return folder.getChildFile ("Application Support/TEVRA AUDIO/Nyvel Veltrin/Settings.xml"); }

    // Each call builds a new instance that reads the file as it then stands.
    std::unique_ptr<MidiControl> load() { return std::make_unique<MidiControl> (processor, "", "", file()); }

    void write (const juce::String& text) const
    {
        ASSERT_TRUE (file().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file().replaceWithText (text));
    }

    juce::File folder = freshFolder();
    VeltrinProcessor processor;
};
} // namespace

TEST_F (SettingsFile, SettingsAndBindingsSurviveANewInstance)
{
    {
        auto control = load();
        control->channel = 5;
        control->bendRange = 12;
        control->tuneHz = 442.5f;
        control->takeover = 1;
        control->assign (74, "tone");
        control->assign (1, "mix");
    }
    auto control = load();
    EXPECT_EQ (control->channel, 5);
    EXPECT_EQ (control->bendRange, 12);
    EXPECT_FLOAT_EQ (control->tuneHz, 442.5f);
    EXPECT_EQ (control->takeover, 1);
    EXPECT_EQ (control->bindings, (std::map<int, juce::String> { { 1, "mix" }, { 74, "tone" } }));

    const auto xml = juce::XmlDocument::parse (file());
    ASSERT_NE (xml, nullptr);
    // Attribute order is fixed, with channel first and takeover fourth; bindings are written by
    // controller number, so cc 1 comes before 74 even though it was assigned later.
    EXPECT_EQ (xml->getAttributeName (0), "channel");
    EXPECT_EQ (xml->getAttributeName (3), "takeover");
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("cc"), 1);
}

TEST_F (SettingsFile, ValuesOutOfRangeAreRepaired)
{
    struct Case { const char* attributes; int channel; int bend; float tune; int takeover; };
    // Channel 20 and overflowing become 16, -4 and "x" become 0; bend 3 and 2.5 become 0 while 7
    // and 24 stay; tune 500 becomes 450, 1 becomes 430, nan becomes 440, 445.5 stays; only
    // lowercase "pickup" gives 1.
    const Case cases[] = {
        { R"(channel="20" bend="3" tune="500" takeover="pickup")", 16, 0, 450.0f, 1 },
        { R"(channel="-4" bend="24" tune="1" takeover="PICKUP")", 0, 24, 430.0f, 0 },
        { R"(channel="99999999999999999999" bend="7" tune="nan")", 16, 7, 440.0f, 0 },
        { R"(channel="x" bend="2.5" tune="445.5")", 0, 0, 445.5f, 0 },
        { "", 0, 0, 440.0f, 0 },
    };
    for (const auto& c : cases)
    {
        // Only cc 9 survives: 130 is out of range, "gone" names no parameter, one entry has no cc,
        // and volume keeps its later binding, so cc 7 is dropped.
        write (juce::String ("<MIDI_SETTINGS ") + c.attributes + ">"
               "<CC cc=\"7\" param=\"volume\"/><CC cc=\"130\" param=\"tone\"/><CC cc=\"8\" param=\"gone\"/>"
               "<CC param=\"space\"/><CC cc=\"9\" param=\"volume\"/></MIDI_SETTINGS>");
        auto control = load();
        EXPECT_EQ (control->channel, c.channel) << c.attributes;
        EXPECT_EQ (control->bendRange, c.bend) << c.attributes;
        EXPECT_FLOAT_EQ (control->tuneHz, c.tune) << c.attributes;
        EXPECT_EQ (control->takeover, c.takeover) << c.attributes;
        EXPECT_EQ (control->bindings, (std::map<int, juce::String> { { 9, "volume" } })) << c.attributes;
    }
}

TEST_F (SettingsFile, ATornEmptyOrForeignFileLoadsTheDefaultsAndIsLeftAlone)
{
    // A torn file, an empty one, a foreign tag and binary bytes must each load the defaults.
    for (const char* text : { "", "<MIDI_SETTINGS channel=\"3\" bend=", "<OTHER channel=\"3\"/>", "\x01\x02 binary" })
    {
        write (text);
        {
            auto control = load();
            EXPECT_EQ (control->channel, 0);
            EXPECT_EQ (control->bendRange, 0);
            EXPECT_FLOAT_EQ (control->tuneHz, 440.0f);
            EXPECT_TRUE (control->bindings.empty());
        }
        // After the instance is gone, the file still holds exactly what was written, so it was
        // never overwritten.
        EXPECT_EQ (file().loadFileAsString(), text);
    }
}

TEST_F (SettingsFile, TwoInstancesSavingAtOnceAlwaysLeaveAReadableFile)
{
    auto first = load();
    auto second = load();
    std::atomic<bool> writing { true };
    std::atomic<int> unreadable { 0 };
    // Polls throughout and counts any moment the file exists but does not parse.
    std::thread reader ([&] {
        while (writing)
            if (file().existsAsFile() && juce::XmlDocument::parse (file()) == nullptr)
                ++unreadable;
    });
    std::thread other ([&] {
        for (int i = 0; i < 200; ++i)
            second->assign (i % 100, "space");
    });
    for (int i = 0; i < 200; ++i)
        first->assign (i % 100, "tone");
    other.join();
    writing = false;
    reader.join();

    EXPECT_EQ (unreadable, 0);
    const auto xml = juce::XmlDocument::parse (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MIDI_SETTINGS"));
    // One entry left in the folder means no stray files are left behind by the writes.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SettingsFile, TwoProcessesSavingAtOnceAlwaysLeaveAReadableFile)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // The child is this test program started again with a flag naming the file and a count of 300.
    ASSERT_TRUE (child.start (juce::StringArray { self, "--write-settings=" + file().getFullPathName(), "300" }));

    auto control = load();
    int unreadable = 0;
    // Runs at least 300 times and keeps going while the child still writes.
    for (int i = 0; i < 300 || child.isRunning(); ++i)
    {
        control->assign (i % 100, "tone");
        if (juce::XmlDocument::parse (file()) == nullptr)
            ++unreadable;
    }
    // Waits up to 60000 ms for the child to finish and expects it to exit with 0.
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (unreadable, 0);
    const auto xml = juce::XmlDocument::parse (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MIDI_SETTINGS"));
}
