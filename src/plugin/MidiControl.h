#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The instrument's MIDI settings, shared between the editor, the feeder and the audio thread,
// and the lock-free queue of controller events that the audio thread hands on.
class MidiControl
{
public:
    struct Ev
    {
        int cc = 0;
        int value = 0;
    };

    static constexpr int kFifoSize = 1024;

    std::atomic<int> channel { 0 };     // 0 = all channels, 1 … 16 = only that one
    std::atomic<int> bendRange { 0 };   // semitones; 0 = each patch keeps its own
    std::atomic<int> takeover { 0 };    // 0 = jump, 1 = pickup
    std::atomic<float> tuneHz { 440.0f };
    std::atomic<bool> panic { false };

    // Audio thread (single producer): queue one controller event; dropped when the queue is full.
    void push (int cc, int value) noexcept;

    // Consumer side (single consumer): take the oldest pending event.
    bool pop (Ev& ev) noexcept;

    // True when a message on `midiChannel` (1 … 16, or 0 for none) should be heard.
    bool accepts (int midiChannel) const noexcept;

private:
    juce::AbstractFifo fifo { kFifoSize };
    std::array<Ev, kFifoSize> events {};
};
