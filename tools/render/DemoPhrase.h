#pragma once

#include "render/Timeline.h"

namespace nyvel::render
{

// A short chord progression with a melody on top (about five seconds), played when no MIDI file is given.
Timeline demoPhrase (int sampleRate);

} // namespace nyvel::render
