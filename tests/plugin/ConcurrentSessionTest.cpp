// Every thread of the plug-in at work at once: an audio thread plays without pause while the
// message thread turns knobs, plays the on-screen keyboard, drives layer B, learns a
// controller, runs MIDI control's timer and saves and restores the state, and the worker and
// feeder answer meanwhile. The audio thread must neither allocate nor lock a mutex another
// thread uses; the thread-sanitizer build runs this to find data races.
#include "patch/PatchJson.h"
#include "plugin/VeltrinProcessor.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (ConcurrentSession, AudioRunsAgainstEveryOtherThreadWithoutWaitingAllocatingOrBadSamples)
{
    VeltrinProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    const nyvel::test::LockWatch watch;

    std::atomic<bool> playing { true };
    std::atomic<int> allocations { 0 };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        for (int i = 0; playing; ++i)
        {
            juce::MidiBuffer midi;
            if (i % 16 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (i / 16) % 24, (juce::uint8) 100), 3);
            if (i % 16 == 9)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i / 16) % 24), 60);
            if (i % 7 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 71, i % 128), 10);
            if (i % 40 == 20)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (i / 40) % 2 == 0 ? 127 : 0), 0);
            buffer.clear();
            {
                const nyvel::test::AllocationTrap trap;
                processor.processBlock (buffer, midi);
                allocations += trap.allocations();
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 128; ++s)
                    if (! std::isfinite (buffer.getSample (ch, s)))
                        finite = false;
            blocks.fetch_add (1);
        }
    });

    auto& params = processor.getParameters();
    const auto restored = nyvel::fm::toJson (nyvel::fm::defaultPatch());
    juce::Random random (3);
    juce::MemoryBlock state;
    for (int i = 0; i < 300; ++i)
    {
        params[i % params.size()]->setValueNotifyingHost (random.nextFloat());
        if (i % 3 == 0)
            processor.keyboardState.noteOn (1, 60 + i % 12, 0.7f);
        if (i % 3 == 2)
            processor.keyboardState.allNotesOff (1);
        switch (i % 50)
        {
            case 5: processor.bWorker.post ({ BWorker::mutate, processor.bWorker.layerBIndex(), {} }); break;
            case 15: processor.bWorker.post ({ BWorker::undo, processor.bWorker.layerBIndex(), {} }); break;
            case 25: processor.restoreLayerB (restored); break;
            case 35: processor.bWorker.post ({ BWorker::reset, processor.bWorker.layerBIndex(), {} }); break;
            case 45: processor.bWorker.post ({ BWorker::select, i % 100, {} }); break;
            default: break;
        }
        if (i % 10 == 0 && i < 200)
            processor.getStateInformation (state);
        if (i % 10 == 5 && i < 200)
            processor.setStateInformation (state.getData(), (int) state.getSize());
        if (i == 150)
            processor.midiControl.panic = true;
        // Learnt after the last restore, which would otherwise bring back the saved bindings.
        if (i == 200)
            processor.midiControl.learnTarget = "space";
        processor.midiControl.timerCallback();
        // Each round waits for the audio thread to move on, never for a fixed time.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    playing = false;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (allocations, 0);
    if (nyvel::test::LockWatch::available())
    {
        EXPECT_EQ (watch.sharedMutexesLockedInTraps(), 0);
    }
    EXPECT_EQ (processor.midiControl.bindings.count (71), 1u);
    processor.midiControl.file().deleteFile();
}
