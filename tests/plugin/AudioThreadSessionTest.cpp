// The audio thread through a whole session of everything a user and a host can do at once.
#include "patch/PatchJson.h"
#include "plugin/VeltrinProcessor.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// trappedBlock reads exactly kBlock samples per channel, so the buffer and prepareToPlay must
// share this size.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

class AudioThreadSession : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<VeltrinProcessor>();
        processor->prepareToPlay (kRate, kBlock);
        buffer.setSize (2, kBlock);
    }

    // Deletes the file behind midiControl, so a binding learnt in one test is not there when the
    // next begins.
    void TearDown() override { processor->midiControl.file().deleteFile(); }

    // One block under the trap; everything else the test does happens outside it.
    void trappedBlock (juce::MidiBuffer& midi)
    {
        // Clearing happens before the trap, so only processBlock itself is counted.
        buffer.clear();
        nyvel::test::AllocationTrap trap;
        processor->processBlock (buffer, midi);
        // Accumulates over every trapped block; the tests expect the total to stay zero.
        allocations += trap.allocations();
        // Sticky: one non-finite sample anywhere in any block leaves `finite` false for the rest
        // of the test.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }

    void setParameter (const char* id, float value)
    {
        // Takes a normalised 0..1 value, as a host sends it.
        processor->parameters.getParameter (id)->setValueNotifyingHost (value);
    }

    // True while a layer-A voice holds `key` down.
    bool holdsA (int key) const
    {
        const auto* fm = processor->engine.engineA();
        // Walks voice slots 0 to 39 of engine A.
        for (int i = 0; i < 40; ++i)
            if (const auto& voice = fm->voiceState (i); voice.active && voice.gate && voice.note == key)
                return true;
        return false;
    }

    std::unique_ptr<VeltrinProcessor> processor;
    juce::AudioBuffer<float> buffer;
    int allocations = 0;
    bool finite = true;
};
} // namespace

TEST_F (AudioThreadSession, EveryFeatureInOneSessionAllocatesNothing)
{
    juce::MidiBuffer none;
    // Ten blocks run outside the trap first, so what the first blocks do is not counted.
    for (int i = 0; i < 10; ++i)
    {
        processor->processBlock (buffer, none);
        juce::Thread::sleep (2);
    }

    auto& params = processor->getParameters();
    const auto restoredJson = nyvel::fm::toJson (nyvel::fm::defaultPatch());
    juce::MemoryBlock savedState;
    // A fixed seed gives the same knob and pitch-wheel values on every run.
    juce::Random random (11);
    for (int i = 0; i < 600; ++i)
    {
        juce::MidiBuffer midi;
        // Each voice mode in turn plays chords, a held pedal and a bend.
        if (i % 100 == 0)
            setParameter ("mode", (float) ((i / 100) % 3) / 2.0f);
        // Chord onsets are spread through the block: offsets (key * 7) % 256 are 80, 129, 164, 192
        // and 213, velocities 88 to 107.
        if (i % 20 == 0)
            for (int key : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (40 + key)), (key * 7) % kBlock);
        // The pedal goes down at 12, the keys lift at 15 while it is held, and the pedal lifts at
        // 18, releasing them.
        if (i % 20 == 12)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 5);
        if (i % 20 == 15)
            for (int key : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOff (1, key), (key * 3) % kBlock);
        if (i % 20 == 18)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 100);
        // Any value across the full 14-bit wheel range, 0 to 16383.
        if (i % 30 == 7)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), 17);
        // Fires at i = 149, 299, 449 and 599.
        if (i % 150 == 149)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // Every knob, "mix" and "layer_b" among them, moves while the feeder rebuilds patches.
        params[i % params.size()]->setValueNotifyingHost (random.nextFloat());

        // The editor: its keyboard, layer-B jobs and MIDI learn.
        if (i % 25 == 3)
            processor->keyboardState.noteOn (1, 72 + (i / 25) % 5, 0.8f);
        // Channel 0 here means every channel of the keyboard state.
        if (i % 25 == 20)
            processor->keyboardState.allNotesOff (0);
        if (i == 80)
            processor->bWorker.post ({ BWorker::mutate, processor->bWorker.layerBIndex(), {} });
        if (i == 160)
            processor->bWorker.post ({ BWorker::undo, processor->bWorker.layerBIndex(), {} });
        if (i == 200)
            processor->bWorker.post ({ BWorker::reset, processor->bWorker.layerBIndex(), {} });
        if (i == 260)
            processor->restoreLayerB (restoredJson);
        // Selects preset i / 9 at i = 45, 135, 225 and so on, giving 5, 15, 25 up to 65.
        if (i % 90 == 45)
            processor->bWorker.post ({ BWorker::select, i / 9, {} });
        // The next CC 71, at i = 45 with value 45 * 13 % 128 = 73, is the first one that can be
        // learnt for "space".
        if (i == 40)
            processor->midiControl.learnTarget = "space";
        if (i % 10 == 5)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 71, (i * 13) % 128), 9);

        // The host saves and restores the project while the audio runs.
        if (i == 300)
            processor->getStateInformation (savedState);
        // Restores the state saved at 300, which already held the binding learnt after 40, so the
        // final count of one binding for CC 71 still holds.
        if (i == 400)
            processor->setStateInformation (savedState.getData(), (int) savedState.getSize());

        trappedBlock (midi);
        // MIDI control's timer runs on the message side after each block, outside the trap.
        processor->midiControl.timerCallback();
        if (i % 4 == 0)
            juce::Thread::sleep (1);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (finite);
    // Many more CC 71 messages follow the learn, yet the binding must exist exactly once.
    EXPECT_EQ (processor->midiControl.bindings.count (71), 1u);
}

TEST_F (AudioThreadSession, TheOnScreenKeyboardPlaysAndReleasesThroughTheAudioThread)
{
    // The press comes from the message thread; the next block must pick it up.
    processor->keyboardState.noteOn (1, 62, 0.7f);
    juce::MidiBuffer midi;
    trappedBlock (midi);
    EXPECT_TRUE (holdsA (62));

    processor->keyboardState.noteOff (1, 62, 0.0f);
    trappedBlock (midi);
    EXPECT_FALSE (holdsA (62));
    EXPECT_EQ (allocations, 0);
}

TEST_F (AudioThreadSession, KeysReleasedWhileTheAudioStoodStillDoNotHang)
{
    // No block runs while the keyboard is hammered far beyond what the queue holds.
    for (int round = 0; round < 200; ++round)
        for (int key = 60; key < 64; ++key)
        {
            processor->keyboardState.noteOn (1, key, 0.9f);
            processor->keyboardState.noteOff (1, key, 0.0f);
        }
    // Key 65's press and release come last, after whatever the queue could hold has overflowed.
    processor->keyboardState.noteOn (1, 65, 0.9f);
    processor->keyboardState.noteOff (1, 65, 0.0f);

    juce::MidiBuffer midi;
    trappedBlock (midi);
    // A single block must leave no key held, including 65.
    for (int key = 60; key <= 65; ++key)
        EXPECT_FALSE (holdsA (key)) << key;
}

TEST_F (AudioThreadSession, TheKeyboardShowsTheNotesTheInstrumentHearsFromTheHost)
{
    // The instrument listens on channel 2 only, so the note on channel 5 is dropped.
    processor->midiControl.channel = 2;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOn (5, 62, (juce::uint8) 100), 20); // another channel: not heard
    trappedBlock (midi);
    // Copies the notes the audio thread heard into the keyboard state, where the editor shows
    // them.
    processor->keyboardFeed.showHostNotes();

    EXPECT_TRUE (processor->keyboardState.isNoteOn (2, 60));
    // 0xffff covers all 16 channels: the unheard note is lit on none.
    EXPECT_FALSE (processor->keyboardState.isNoteOnForChannels (0xffff, 62));

    // The lit key is not played a second time: the host's release leaves nothing held.
    midi.clear();
    // With key 60 lit, this block must not turn it into a second note of its own.
    trappedBlock (midi);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60), 0);
    trappedBlock (midi);
    // After the host's release, the lit key is cleared as well.
    processor->keyboardFeed.showHostNotes();
    midi.clear();
    trappedBlock (midi);
    EXPECT_FALSE (holdsA (60));
    EXPECT_FALSE (processor->keyboardState.isNoteOnForChannels (0xffff, 60));
    EXPECT_EQ (allocations, 0);
}
