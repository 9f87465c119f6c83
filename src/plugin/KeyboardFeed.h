#pragma once

#include "shared/MessageQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>

// Carries the on-screen keyboard's notes to the audio thread without a lock there, and the
// host's notes back to the keyboard so that it lights the keys being played.
// `MidiKeyboardState` locks while it hands out its notes, so the audio thread never asks it:
// the feed listens to the state on the thread that plays the keys and queues each note, and
// the audio thread takes them from the queue. The host's notes travel the other way in a
// queue of their own that the editor empties into the state.
class KeyboardFeed : private juce::MidiKeyboardState::Listener
{
public:
    explicit KeyboardFeed (juce::MidiKeyboardState& state);
    ~KeyboardFeed() override;

    // Audio thread: hands every queued note to `play` as a MIDI message, in the order played.
    template <typename Play>
    void drain (Play&& play) noexcept
    {
        Note note;
        while (notes.pop (note))
        {
            held.set ((size_t) note.key, note.velocity > 0.0f);
            heldChannel[(size_t) note.key] = note.channel;
            play (note.velocity > 0.0f ? juce::MidiMessage::noteOn (note.channel, note.key, note.velocity)
                                       : juce::MidiMessage::noteOff (note.channel, note.key));
        }

        if (overflowed.exchange (false))
            for (int key = 0; key < 128; ++key)
                if (held.test ((size_t) key))
                {
                    held.reset ((size_t) key);
                    play (juce::MidiMessage::noteOff (heldChannel[(size_t) key], key));
                }
    }

    // Audio thread: remembers a host message for the keyboard to show (notes and all-notes-off;
    // anything else is ignored).
    void hostNote (const juce::MidiMessage& message) noexcept;

    // Message thread (the editor's timer): lights and darkens the keys the host played since
    // the last call. Keys shown this way are never sent back to the audio thread.
    void showHostNotes();

private:
    struct Note
    {
        int channel = 1;
        int key = 0;
        float velocity = 0.0f; // 0 releases the key
    };

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int key, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int key, float velocity) override;
    void queue (int channel, int key, float velocity);

    juce::MidiKeyboardState& state;
    nyvel::MessageQueue<Note, 512> notes;
    // A key released while the queue was full must not hang: the audio thread then releases
    // every key the keyboard still holds.
    std::atomic<bool> overflowed { false };
    // Audio thread only: the keys this feed has pressed and not yet released.
    std::bitset<128> held;
    std::array<int, 128> heldChannel {};

    // The host's notes on their way to the keyboard. key -1 stands for all notes off.
    nyvel::MessageQueue<Note, 512> hostNotes;
    std::atomic<bool> hostNotesOverflowed { false };
    // Message thread only: the keys lit for the host, and whether the state is being changed
    // for the host right now (its listener calls then carry no key the user played).
    std::bitset<128> hostLit;
    std::array<int, 128> hostLitChannel {};
    bool showing = false;
};
