/*
 * Exercises the processor's audio path: MIDI timing and clamping within a block, channel
 * filtering, pitch-wheel scaling, sustain and controller routing, mono output, and burst handling.
 * It also checks that the audio thread makes no heap allocations while parameters, layer B, MIDI
 * learn and panic change around it. Further tests cover repeated construction and teardown,
 * parameter state round trips, corrupt state, and offline rendering where a knob turn must be
 * heard in the very next block. The fixture prepares each processor at 48 kHz with 512-sample
 * blocks and inspects engine A's voice states directly.
 */
#include "patch/PatchJson.h"
#include "plugin/VeltrinProcessor.h"
#include "support/AllocationTrap.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class ProcessorSession : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<VeltrinProcessor>();
        processor->prepareToPlay (kRate, kBlock);
        buffer.setSize (2, kBlock);
    }

    void block (juce::MidiBuffer midi = {}, int length = kBlock)
    {
        // avoidReallocating keeps the buffer's storage when the length shrinks. The clear makes
        // the output reflect only this block.
        buffer.setSize (2, length, false, false, true);
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    static juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
    {
        juce::MidiBuffer midi;
        for (const auto& [message, position] : list)
            midi.addEvent (message, position);
        return midi;
    }

    // True while a layer-A voice plays `key` with its key down.
    bool holdsA (int key) const
    {
        // Scans voice slots 0 to 39 of engine A. A voice counts only while active with its gate
        // open, so a released voice that still rings returns false.
        const auto* fm = processor->engine.engineA();
        for (int i = 0; i < 40; ++i)
            if (const auto& voice = fm->voiceState (i); voice.active && voice.gate && voice.note == key)
                return true;
        return false;
    }

    std::unique_ptr<VeltrinProcessor> processor;
    juce::AudioBuffer<float> buffer;
};
} // namespace

TEST_F (ProcessorSession, NoteOnAtFirstSampleAndNoteOffAtLastSampleBothTakeEffect)
{
    block (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } }));
    EXPECT_TRUE (holdsA (60));

    // kBlock - 1 is the last sample of the block.
    block (events ({ { juce::MidiMessage::noteOff (1, 60), kBlock - 1 } }));
    EXPECT_FALSE (holdsA (60));
}

TEST_F (ProcessorSession, EventsOutsideTheBlockAreClampedIntoIt)
{
    // Both positions fall outside the block: -5 before its start and kBlock + 100 past its end.
    block (events ({ { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), -5 },
                     { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), kBlock + 100 } }));
    EXPECT_TRUE (holdsA (62));
    EXPECT_FALSE (holdsA (64)); // applied at the block's end: it sounds from the next sample on
    block();
    EXPECT_TRUE (holdsA (64));
}

TEST_F (ProcessorSession, NoteOnWithVelocityZeroReleases)
{
    block (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } }));
    // A note-on with velocity 0 must act as a note-off.
    block (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 10 } }));
    EXPECT_FALSE (holdsA (60));
}

TEST_F (ProcessorSession, ChannelFilterPassesOnlyTheChosenChannel)
{
    // The channel uses the same numbering as noteOn's first argument, so channel 4's note is
    // dropped and channel 3's plays.
    processor->midiControl.channel = 3;
    block (events ({ { juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100), 0 },
                     { juce::MidiMessage::noteOn (3, 67, (juce::uint8) 100), 0 } }));
    EXPECT_FALSE (holdsA (60));
    EXPECT_TRUE (holdsA (67));
}

TEST_F (ProcessorSession, PitchWheelMapsFourteenBitsToPlusMinusOne)
{
    struct Case { int wheel; double bend; };
    // The mapping is (wheel − 8192) / 8192. 8192 gives 0, 0 gives −1, and 16383 gives 8191/8192,
    // so +1 itself is never reached.
    for (const auto& c : { Case { 8192, 0.0 }, Case { 0, -1.0 }, Case { 16383, 8191.0 / 8192.0 } })
    {
        block (events ({ { juce::MidiMessage::pitchWheel (1, c.wheel), 0 } }));
        EXPECT_DOUBLE_EQ (processor->engine.engineA()->getBend(), c.bend) << c.wheel;
    }
}

TEST_F (ProcessorSession, SustainPedalAndAllNotesOffReachTheEngine)
{
    // The pedal goes down before the note, so the note-off at sample 2 leaves the key in the
    // sustained list.
    block (events ({ { juce::MidiMessage::controllerEvent (1, 64, 127), 0 },
                     { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1 },
                     { juce::MidiMessage::noteOff (1, 60), 2 } }));
    EXPECT_TRUE (processor->engine.engineA()->isSustainOn());
    EXPECT_FALSE (processor->engine.engineA()->sustainedNoteList().empty());

    // All notes off empties the sustained list even with the pedal still down.
    block (events ({ { juce::MidiMessage::allNotesOff (1), 0 } }));
    EXPECT_TRUE (processor->engine.engineA()->sustainedNoteList().empty());
}

TEST_F (ProcessorSession, OtherControllersGoToTheControllerQueue)
{
    // CC 74 is not the sustain pedal, so it is queued for the controller logic. The second pop
    // shows that exactly one event arrived.
    block (events ({ { juce::MidiMessage::controllerEvent (1, 74, 33), 0 } }));
    MidiControl::Ev ev;
    ASSERT_TRUE (processor->midiControl.pop (ev));
    EXPECT_EQ (ev.cc, 74);
    EXPECT_EQ (ev.value, 33);
    EXPECT_FALSE (processor->midiControl.pop (ev));
}

TEST_F (ProcessorSession, MonoOutputStillRenders)
{
    // A one-channel buffer must still trigger voices and produce only finite samples.
    juce::AudioBuffer<float> mono (1, kBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor->processBlock (mono, midi);
    EXPECT_TRUE (holdsA (60));
    for (int i = 0; i < kBlock; ++i)
        ASSERT_TRUE (std::isfinite (mono.getSample (0, i)));
}

TEST_F (ProcessorSession, AudioThreadAllocatesNothingWhilePlayingTurningKnobsChangingLayerBLearningAndPanicking)
{
    // Warm up: the feeder delivers the first patches.
    for (int i = 0; i < 20; ++i)
    {
        block();
        juce::Thread::sleep (2);
    }

    auto& params = processor->getParameters();
    const auto restoredJson = nyvel::fm::toJson (nyvel::fm::defaultPatch());
    juce::Random random (7);
    int allocations = 0;
    // Over 400 blocks, a chord starts at every multiple of 20 and ends 15 blocks later. Each block
    // moves one parameter, cycling through all of them.
    for (int i = 0; i < 400; ++i)
    {
        juce::MidiBuffer midi;
        if (i % 20 == 0)
            for (int key : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (60 + key)), (key * 7) % kBlock);
        if (i % 20 == 15)
            for (int key : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOff (1, key), (key * 3) % kBlock);
        if (i % 50 == 25)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), 3);

        // Every knob moves; the feeder rebuilds patches meanwhile.
        auto* param = params[i % params.size()];
        param->setValueNotifyingHost (random.nextFloat());
        // Layer B changes behind the audio: selects, a MUTATE, a restore; and a controller learnt.
        if (i % 100 == 50)
            processor->bWorker.post ({ BWorker::select, i / 10, {} });
        if (i == 120)
            processor->bWorker.post ({ BWorker::mutate, processor->bWorker.layerBIndex(), {} });
        if (i == 220)
            processor->restoreLayerB (restoredJson);
        if (i == 30)
            processor->midiControl.learnTarget = "tone";
        // CC 74 arrives every ten blocks from block 5 on, after learning was armed at block 30.
        if (i % 10 == 5)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, (i * 13) % 128), 9);
        if (i == 300)
            processor->midiControl.panic = true;

        buffer.clear();
        {
            // Only allocations inside processBlock are counted, because the trap lives in this
            // scope.
            nyvel::test::AllocationTrap trap;
            processor->processBlock (buffer, midi);
            allocations += trap.allocations();
        }
        // The timer callback runs outside the trap, so its work between blocks is not counted.
        processor->midiControl.timerCallback();
        if (i % 4 == 0)
            juce::Thread::sleep (1);
    }
    EXPECT_EQ (allocations, 0);
    // CC 74 followed the armed learn, so it ends with exactly one binding.
    EXPECT_EQ (processor->midiControl.bindings.count (74), 1u);
    processor->midiControl.file().deleteFile(); // the learnt binding stays with this test

}

TEST (VeltrinProcessorLifecycle, FiftyProcessorsInARowStartAndStopCleanly)
{
    for (int n = 0; n < 50; ++n)
    {
        // Each of the 50 processors is built, prepared, fed a note and a parameter change, then
        // destroyed. The test passes if none crashes or hangs.
        VeltrinProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 12, (juce::uint8) 100), 0);
        // n mod 20 covers the first 20 parameters, and (n mod 7) / 6 steps through 0, 1/6 … 1.
        processor.getParameters()[n % 20]->setValueNotifyingHost ((float) (n % 7) / 6.0f);
        processor.processBlock (buffer, midi);
        if (n % 5 == 0)
            juce::Thread::sleep (6); // let the feeder run a pass now and then
        midi.clear();
        processor.processBlock (buffer, midi);
    }
    SUCCEED();
}

TEST (VeltrinProcessorState, ParameterStateRoundTrips)
{
    VeltrinProcessor source;
    for (auto* param : source.getParameters())
        param->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    VeltrinProcessor restored;
    // Every parameter was set to 0.25, and each must read back the same.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < source.getParameters().size(); ++i)
        EXPECT_FLOAT_EQ (restored.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;
}

TEST (VeltrinProcessorState, CorruptStateIsIgnored)
{
    VeltrinProcessor processor;
    const char junk[] = "not a state at all";
    // Both the junk bytes and a null pointer with zero size must leave parameter 0 at the fresh
    // processor's 0.7.
    processor.setStateInformation (junk, sizeof (junk));
    processor.setStateInformation (nullptr, 0);
    EXPECT_NEAR (processor.getParameters()[0]->getValue(), 0.7f, 1e-6);
}

TEST_F (ProcessorSession, ABurstLargerThanTheEnginesQueuesStillReleasesEveryKey)
{
    juce::MidiBuffer chord;
    // Twelve keys, 60 to 71, all start at sample 0.
    for (int key = 60; key < 72; ++key)
        chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 90), 0);
    block (chord);
    ASSERT_TRUE (holdsA (60) && holdsA (71));

    // A controller's bend data piled up behind a stalled driver, then the keys let go, all at
    // one sample: more events than the engines' rings hold between two renders.
    juce::MidiBuffer burst;
    for (int i = 0; i < 300; ++i)
        burst.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (i % 64) * 16), 100);
    for (int key = 60; key < 72; ++key)
        burst.addEvent (juce::MidiMessage::noteOff (1, key), 100);
    block (burst);
    // Every note-off must still land, however many events share its sample.
    for (int key = 60; key < 72; ++key)
        EXPECT_FALSE (holdsA (key)) << key;
}

namespace
{
// A held chord rendered offline, "glass" (0 by default) set just before block 6; the feeder
// gets `settleMs` before the block, as a quick feeder or a slow bounce would give it.
std::vector<float> offlineGlassTurn (float glass, int settleMs)
{
    VeltrinProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    std::vector<float> out;
    for (int block = 0; block < 10; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 1)
            for (int key : { 48, 60, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        if (block == 6)
        {
            processor.parameters.getParameter ("glass")->setValueNotifyingHost (glass);
            juce::Thread::sleep (settleMs);
        }
        buffer.clear();
        processor.processBlock (buffer, midi);
        if (block >= 6)
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    return out;
}
} // namespace

TEST (VeltrinProcessorOffline, AKnobTurnedJustBeforeABlockIsHeardInThatBlockHoweverSoonTheFeederRuns)
{
    const auto quick = offlineGlassTurn (1.0f, 0);
    // A repeat run gives identical output, and so does one where the feeder had 60 ms. The result
    // therefore does not depend on when the feeder runs.
    EXPECT_EQ (quick, offlineGlassTurn (1.0f, 0));
    EXPECT_EQ (quick, offlineGlassTurn (1.0f, 60));
    EXPECT_NE (quick, offlineGlassTurn (0.0f, 60)); // the turn is heard
}
