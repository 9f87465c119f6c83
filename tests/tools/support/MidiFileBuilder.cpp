/*
 * Assembles standard MIDI file bytes without validating them. Each Track collects delta-timed
 * events in its own data buffer, and addTrack appends a new track. bytes() writes the MThd header
 * followed by one MTrk chunk per track, each prefixed with its length. Because raw and
 * declareTracks bypass any checks, tests can build broken files on purpose.
 */
#include "support/MidiFileBuilder.h"

#include <fstream>

namespace nyvel::test
{
namespace
{
// Writes the lowest `bytes` bytes of value, most significant first. Higher bits are dropped.
void appendBigEndian (std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}
} // namespace

// Writes a MIDI variable-length quantity: 7 bits per byte, most significant group first, with the
// top bit set on every byte but the last. For example, 200 splits into groups 0x48 and 0x01 and is
// written as 0x81 0x48. The do-while writes a single 0x00 for zero. Five groups cover any 32-bit
// value.
void MidiFileBuilder::appendVariableLength (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int count = 0;
    do
    {
        groups[count++] = (std::uint8_t) (value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (count > 0)
    {
        --count;
        out.push_back ((std::uint8_t) (groups[count] | (count > 0 ? 0x80 : 0)));
    }
}

MidiFileBuilder::Track& MidiFileBuilder::Track::event (std::uint32_t delta, std::initializer_list<std::uint8_t> bytes)
{
    appendVariableLength (data, delta);
    data.insert (data.end(), bytes);
    return *this;
}

MidiFileBuilder::Track& MidiFileBuilder::Track::noteOn (std::uint32_t delta, int key, int velocity, int channel)
{
    return event (delta, { (std::uint8_t) (0x90 | channel), (std::uint8_t) key, (std::uint8_t) velocity });
}

MidiFileBuilder::Track& MidiFileBuilder::Track::noteOff (std::uint32_t delta, int key, int channel)
{
    // Note-off always carries a release velocity of 64.
    return event (delta, { (std::uint8_t) (0x80 | channel), (std::uint8_t) key, 64 });
}

MidiFileBuilder::Track& MidiFileBuilder::Track::tempo (std::uint32_t delta, std::uint32_t micros)
{
    // A set-tempo meta event is 0xFF 0x51 with length 3, then microseconds per quarter note as 24
    // bits, big-endian. Bits above 24 are dropped.
    return event (delta, { 0xff, 0x51, 0x03, (std::uint8_t) (micros >> 16), (std::uint8_t) (micros >> 8), (std::uint8_t) micros });
}

MidiFileBuilder::Track& MidiFileBuilder::Track::endOfTrack (std::uint32_t delta)
{
    return event (delta, { 0xff, 0x2f, 0x00 });
}

MidiFileBuilder::Track& MidiFileBuilder::Track::raw (std::initializer_list<std::uint8_t> bytes)
{
    data.insert (data.end(), bytes);
    return *this;
}

MidiFileBuilder::Track& MidiFileBuilder::addTrack()
{
    // Returns a reference into tracks. A later addTrack may reallocate and invalidate it, so
    // finish one track before adding the next.
    return tracks.emplace_back();
}

std::vector<std::uint8_t> MidiFileBuilder::bytes() const
{
    std::vector<std::uint8_t> out { 'M', 'T', 'h', 'd' };
    appendBigEndian (out, 6, 4);
    appendBigEndian (out, (std::uint32_t) format, 2);
    // A declared count overrides the real number of chunks, which lets tests write a header that
    // disagrees with the file.
    appendBigEndian (out, (std::uint32_t) (declaredTracks >= 0 ? declaredTracks : (int) tracks.size()), 2);
    appendBigEndian (out, division, 2);
    for (const auto& track : tracks)
    {
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        appendBigEndian (out, (std::uint32_t) track.data.size(), 4);
        out.insert (out.end(), track.data.begin(), track.data.end());
    }
    return out;
}

void MidiFileBuilder::save (const std::filesystem::path& path) const
{
    const auto data = bytes();
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (data.data()), (std::streamsize) data.size());
}

} // namespace nyvel::test
