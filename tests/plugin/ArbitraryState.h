#pragma once

// What any bytes handed to the processor as a saved state must leave behind: a processor that
// plays finite sound within the output stage's bound, and that saves a state which restores to
// itself. Shared by the state fuzz target and the test that replays its corpus.
#include "Eventually.h"
#include "plugin/VeltrinProcessor.h"

#include <cmath>
#include <string>

namespace nyvel::test
{

// Plays silent blocks, as a host would, until layer B has arrived at the audio thread.
inline bool settleLayerB (VeltrinProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer none;
    return eventually ([&] {
        processor.processBlock (buffer, none);
        return processor.isLayerBSettled();
    }, 30000);
}

// A short chord through the processor; empty when every sample is finite and within ±1.
inline std::string playChord (VeltrinProcessor& processor)
{
    constexpr int block = 256;
    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < 6; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            for (const int key : { 48, 60, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 110), key);
        if (i == 4)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; ++s)
                if (const float x = buffer.getSample (ch, s); ! std::isfinite (x) || std::abs (x) > 1.0f)
                    return "sample " + std::to_string (s) + " of block " + std::to_string (i) + " is " + std::to_string (x);
    }
    return {};
}

inline juce::MemoryBlock savedState (VeltrinProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Restores `data` as a saved state on a prepared processor; empty when everything held,
// otherwise what went wrong.
inline std::string restoreArbitraryState (VeltrinProcessor& processor, const void* data, int size)
{
    processor.setStateInformation (data, size);
    if (! settleLayerB (processor))
        return "layer B never settled after the state";
    if (auto fault = playChord (processor); ! fault.empty())
        return "after the state: " + fault;

    const auto first = savedState (processor);
    processor.setStateInformation (first.getData(), (int) first.getSize());
    if (! settleLayerB (processor))
        return "layer B never settled after restoring the saved state";
    const auto second = savedState (processor);
    if (first != second)
        return "the saved state does not restore to itself:\n" + first.toString().toStdString() + "\n"
               + second.toString().toStdString();
    return {};
}

} // namespace nyvel::test
