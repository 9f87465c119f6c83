#include "plugin/KeyboardFeed.h"

#include <algorithm>

KeyboardFeed::KeyboardFeed (juce::MidiKeyboardState& keyboard) : state (keyboard)
{
    heldChannel.fill (1);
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
    if (key < 0 || key > 127)
        return;
    if (! notes.push (Note { std::clamp (channel, 1, 16), key, velocity }) && velocity == 0.0f)
        overflowed = true;
}
