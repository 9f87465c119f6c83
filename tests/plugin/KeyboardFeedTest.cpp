// The on-screen keyboard and the audio thread: the user's keys go one way, the host's the other.
#include "plugin/KeyboardFeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each test gets a fresh keyboard state and a feed wired to it, so the first drain sees only that
// test's own traffic.
class KeyboardFeedTest : public testing::Test
{
protected:
    // What the audio thread would play next, as "+key" for a press and "-key" for a release.
    std::vector<int> drained()
    {
        std::vector<int> played;
        // Any message that is not a note-on is recorded as the negated key, so releasing key 60
        // shows up as -60.
        feed.drain ([&] (const juce::MidiMessage& m) { played.push_back (m.isNoteOn() ? m.getNoteNumber() : -m.getNoteNumber()); });
        return played;
    }

    // The state is declared before the feed because members are built in declaration order, and
    // the feed is constructed from a reference to it.
    juce::MidiKeyboardState state;
    KeyboardFeed feed { state };
};
} // namespace

TEST_F (KeyboardFeedTest, OnScreenKeysReachTheAudioThreadInTheOrderPlayed)
{
    state.noteOn (1, 60, 0.5f);
    state.noteOn (1, 64, 0.0f);
    state.noteOff (1, 60, 0.0f);
    EXPECT_EQ (drained(), (std::vector<int> { 60, 64, -60 }));
    // Draining empties the queue, so a second drain with nothing new pressed comes back empty.
    EXPECT_TRUE (drained().empty());
}

TEST_F (KeyboardFeedTest, HostNotesLightKeysWithoutBeingPlayedAgain)
{
    feed.hostNote (juce::MidiMessage::noteOn (3, 67, (juce::uint8) 100));
    EXPECT_FALSE (state.isNoteOn (3, 67)) << "the keyboard changes on the message thread, not the audio thread";

    // Only this message-thread step applies the queued host notes to the keyboard, and the empty
    // drain below shows they are never queued back for the audio thread.
    feed.showHostNotes();
    EXPECT_TRUE (state.isNoteOn (3, 67));
    EXPECT_TRUE (drained().empty());

    feed.hostNote (juce::MidiMessage::noteOff (3, 67));
    feed.showHostNotes();
    // The 0xffff mask covers all 16 channels, so the key must be dark on every channel, not just
    // on 3.
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 67));
    EXPECT_TRUE (drained().empty());
}

TEST_F (KeyboardFeedTest, HostAllNotesOffDarkensTheHostsKeysAndLeavesTheUsers)
{
    state.noteOn (1, 72, 0.8f);
    // Draining the user's key first leaves the later drain checking only host traffic.
    EXPECT_EQ (drained(), (std::vector<int> { 72 }));

    for (const int key : { 48, 52, 55 })
        feed.hostNote (juce::MidiMessage::noteOn (1, key, (juce::uint8) 90));
    // One all-notes-off on channel 1 has to darken the three host keys while key 72, pressed by
    // the user, stays lit.
    feed.hostNote (juce::MidiMessage::allNotesOff (1));
    feed.showHostNotes();

    for (const int key : { 48, 52, 55 })
        EXPECT_FALSE (state.isNoteOn (1, key)) << key;
    EXPECT_TRUE (state.isNoteOn (1, 72));
    EXPECT_TRUE (drained().empty());
}

TEST_F (KeyboardFeedTest, HostNoteOffsLostToAFullQueueNeverLeaveAKeyLit)
{
    feed.hostNote (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    feed.showHostNotes();
    ASSERT_TRUE (state.isNoteOn (1, 60));

    // The editor was closed while the host played on: the queue fills and the release is lost.
    for (int i = 0; i < 2000; ++i)
        feed.hostNote (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90));
    // Queued after the flood, this release is expected to be lost, yet key 60 must still go dark.
    feed.hostNote (juce::MidiMessage::noteOff (1, 60));
    feed.showHostNotes();

    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 60));
    EXPECT_TRUE (drained().empty());
}

TEST_F (KeyboardFeedTest, OtherHostMessagesLeaveTheKeyboardAlone)
{
    // A controller, a pitch-wheel and a program-change message, none of which is a note.
    for (const auto& message : { juce::MidiMessage::controllerEvent (1, 1, 64), juce::MidiMessage::pitchWheel (1, 9000),
                                 juce::MidiMessage::programChange (1, 5) })
        feed.hostNote (message);
    feed.showHostNotes();
    for (int key = 0; key < 128; ++key)
        EXPECT_FALSE (state.isNoteOnForChannels (0xffff, key)) << key;
}
