#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nyvel::render
{

// One channel message (note, controller, pitch wheel …) at a tick of the file's time base.
struct MidiEvent
{
    std::int64_t tick = 0;
    std::array<std::uint8_t, 3> bytes {};
    int size = 0;
};

// A tempo meta event: from `tick` on, a quarter note lasts `microsPerQuarter`.
struct TempoChange
{
    std::int64_t tick = 0;
    std::uint32_t microsPerQuarter = 500000;
};

// How ticks become time: ticks per quarter note (tempo map applies), or SMPTE frames.
struct TimeBase
{
    int ticksPerQuarter = 480;  // 0 when the file counts SMPTE frames
    int framesPerSecond = 0;    // 24, 25, 29 (29.97 drop-frame) or 30
    int ticksPerFrame = 0;
};

// Everything a render needs from a standard MIDI file, all tracks merged.
struct MidiSequence
{
    int format = 0;
    int tracks = 0;
    TimeBase timeBase;
    std::vector<MidiEvent> events;     // by tick; same-tick events keep track order, then file order
    std::vector<TempoChange> tempos;   // by tick, from every track
    std::int64_t endTick = 0;          // the latest event of any track, end-of-track included
};

// Reads a type-0 or type-1 standard MIDI file. System-exclusive and meta events other than tempo
// and end-of-track are skipped. Returns false with a one-line reason for anything malformed.
bool readMidiFile (std::span<const std::uint8_t> bytes, MidiSequence& sequence, std::string& error);

} // namespace nyvel::render
