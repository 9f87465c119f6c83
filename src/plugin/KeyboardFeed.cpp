/*
 * Bridges the on-screen keyboard and the audio thread with two queues. Listener callbacks queue
 * the user's notes for drain(), and hostNote() queues the host's notes for showHostNotes() to play
 * into the keyboard state.
 */
#include "plugin/KeyboardFeed.h"

#include <algorithm>

KeyboardFeed::KeyboardFeed (juce::MidiKeyboardState& keyboard) : state (keyboard)
{
    // Until a key is used, its remembered channel is 1.
    heldChannel.fill (1);
    hostLitChannel.fill (1);
    state.addListener (this);
}

KeyboardFeed::~KeyboardFeed() { state.removeListener (this); }

void KeyboardFeed::handleNoteOn (juce::MidiKeyboardState*, int channel, int key, float velocity)
{
    // A press is always heard, however softly the key was struck.
    queue (channel, key, std::clamp (velocity, 1.0f / 127.0f, 1.0f));
}

void KeyboardFeed::handleNoteOff (juce::MidiKeyboardState*, int channel, int key, float)
{
    queue (channel, key, 0.0f);
}

void KeyboardFeed::queue (int channel, int key, float velocity)
{
    // While showHostNotes() changes the state, its own callbacks arrive here and are dropped, so
    // host notes are not echoed back.
    if (showing || key < 0 || key > 127)
        return;
    // A note-on lost to a full queue is simply missed, but a lost note-off could hang a key, so it
    // flags drain() to release them all.
    if (! notes.push (Note { std::clamp (channel, 1, 16), key, velocity }) && velocity == 0.0f)
        overflowed = true;
}

void KeyboardFeed::hostNote (const juce::MidiMessage& message) noexcept
{
    Note note { std::clamp (message.getChannel(), 1, 16), -1, 0.0f };
    if (message.isNoteOn())
        note = { note.channel, message.getNoteNumber(), std::max (message.getFloatVelocity(), 1.0f / 127.0f) };
    else if (message.isNoteOff())
        note.key = message.getNoteNumber();
    else if (! (message.isAllNotesOff() || message.isAllSoundOff()))
        return;
    if (! hostNotes.push (note))
        hostNotesOverflowed = true;
}

void KeyboardFeed::showHostNotes()
{
    const juce::ScopedValueSetter<bool> forHost (showing, true);
    auto darkenAll = [this] {
        for (int key = 0; key < 128; ++key)
            if (hostLit.test ((size_t) key))
                state.noteOff (hostLitChannel[(size_t) key], key, 0.0f);
        hostLit.reset();
    };

    Note note;
    while (hostNotes.pop (note))
    {
        if (note.key < 0)
            darkenAll();
        else if (note.velocity > 0.0f)
        {
            // A key relit on another channel is first released on its old channel, so the state
            // keeps no stale note.
            if (hostLit.test ((size_t) note.key) && hostLitChannel[(size_t) note.key] != note.channel)
                state.noteOff (hostLitChannel[(size_t) note.key], note.key, 0.0f);
            hostLit.set ((size_t) note.key);
            hostLitChannel[(size_t) note.key] = note.channel;
            state.noteOn (note.channel, note.key, note.velocity);
        }
        else if (hostLit.test ((size_t) note.key))
        {
            // A note-off for a key not lit here is ignored.
            hostLit.reset ((size_t) note.key);
            state.noteOff (hostLitChannel[(size_t) note.key], note.key, 0.0f);
        }
    }

    // Some of the host's note-offs were lost: no key may stay lit for ever.
    if (hostNotesOverflowed.exchange (false))
        darkenAll();
}
