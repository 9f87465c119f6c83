#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nyvel::render
{

// The header and chunks of a standard MIDI file, checked before JUCE's reader sees the events:
// that reader gives no reason when it refuses a file, counts other chunks as tracks and refuses
// anything after the last track.
struct MidiFileLayout
{
    std::uint16_t division = 0;   // as stored: ticks per quarter, or SMPTE rate and ticks per frame
    std::vector<std::span<const std::uint8_t>> tracks;   // the track chunks' contents, in file order, within the bytes read

    bool countsSmpteFrames() const { return (division & 0x8000u) != 0; }
    // Ticks per second of SMPTE time, where 29 stands for 29.97 (30000/1001) frames per second.
    double smpteTicksPerSecond() const;
};

// Reads the header of a type-0 or type-1 file and finds its track chunks, skipping chunks of other
// kinds. Returns nothing, with a one-line reason, when the file is malformed at this level.
std::optional<MidiFileLayout> readMidiFileLayout (std::span<const std::uint8_t> bytes, std::string& error);

// The same tracks as a file JUCE's reader accepts: a six-byte type-1 header, then the track chunks
// alone. The tracks are merged anyway, so a type-0 file with several tracks becomes type 1.
std::vector<std::uint8_t> tracksOnlyFile (const MidiFileLayout& layout);

} // namespace nyvel::render
