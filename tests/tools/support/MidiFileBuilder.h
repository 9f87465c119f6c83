#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace nyvel::test
{

// Writes standard MIDI files byte by byte, so tests can make well-formed and broken ones alike.
class MidiFileBuilder
{
public:
    class Track
    {
    public:
        // A delta time followed by the raw event bytes (status may be left out for running status).
        Track& event (std::uint32_t delta, std::initializer_list<std::uint8_t> bytes);
        Track& noteOn (std::uint32_t delta, int key, int velocity = 100, int channel = 0);
        Track& noteOff (std::uint32_t delta, int key, int channel = 0);
        Track& tempo (std::uint32_t delta, std::uint32_t microsPerQuarter);
        Track& endOfTrack (std::uint32_t delta = 0);
        // Bytes appended as they are, for malformed tracks.
        Track& raw (std::initializer_list<std::uint8_t> bytes);

        std::vector<std::uint8_t> data;
    };

    MidiFileBuilder (int fileFormat, std::uint16_t ticksPerQuarter) : format (fileFormat), division (ticksPerQuarter) {}

    Track& addTrack();
    // The header's track count; by default the number of tracks added.
    void declareTracks (int count) { declaredTracks = count; }

    std::vector<std::uint8_t> bytes() const;
    void save (const std::filesystem::path& path) const;

    static void appendVariableLength (std::vector<std::uint8_t>& out, std::uint32_t value);

private:
    int format;
    std::uint16_t division;
    int declaredTracks = -1;
    std::vector<Track> tracks;
};

} // namespace nyvel::test
