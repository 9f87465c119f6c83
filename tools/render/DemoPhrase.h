#pragma once

#include "render/MidiFileReader.h"

namespace nyvel::render
{

// A short chord progression with a melody on top (about five seconds), played when no MIDI file is given.
MidiSequence demoPhrase();

} // namespace nyvel::render
