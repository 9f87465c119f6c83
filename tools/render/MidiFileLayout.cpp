/*
 * Parses the MThd header of a standard MIDI file, checks its format, track count and time
 * division, and collects the bodies of MTrk chunks up to the declared track count without decoding
 * any events. tracksOnlyFile then writes those bodies back out under a fresh type-1 header. The
 * spans point into the caller's bytes, so a layout is usable only while those bytes live.
 */
#include "render/MidiFileLayout.h"

#include <algorithm>
#include <string_view>

namespace nyvel::render
{
namespace
{
// Reads count bytes from offset as one big-endian number; for example, 0x01 0xE0 gives 480.
// Callers pass two or four.
std::uint32_t bigEndian (std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count)
{
    std::uint32_t value = 0;
    for (const auto byte : bytes.subspan (offset, count))
        value = (value << 8) | byte;
    return value;
}

void appendBigEndian (std::vector<std::uint8_t>& out, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

bool hasTag (std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view tag)
{
    return bytes.size() - offset >= tag.size() && std::equal (tag.begin(), tag.end(), bytes.begin() + (std::ptrdiff_t) offset);
}

int smpteFramesPerSecond (std::uint16_t division)
{
    // When bit 15 is set, the high byte holds the frame rate negated in two's complement: 0xE7 is
    // -25, giving 25.
    return -(int) (std::int8_t) (division >> 8);
}

std::string checkDivision (std::uint16_t division)
{
    if (division & 0x8000u)
    {
        const auto fps = smpteFramesPerSecond (division);
        // Only the four SMPTE rates are accepted, and the low byte, ticks per frame, must be
        // nonzero.
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (division & 0xffu) == 0)
            return "invalid SMPTE time division";
        return {};
    }
    return division == 0 ? "time division of zero ticks per quarter note" : "";
}
} // namespace

double MidiFileLayout::smpteTicksPerSecond() const
{
    const auto fps = smpteFramesPerSecond (division);
    // Example: 25 fps with 40 ticks per frame gives 1000 ticks per second. Code 29 uses 30000/1001
    // frames, about 29.97.
    return (fps == 29 ? 30000.0 / 1001.0 : (double) fps) * (division & 0xffu);
}

std::optional<MidiFileLayout> readMidiFileLayout (std::span<const std::uint8_t> bytes, std::string& error)
{
    constexpr std::size_t kChunkHeader = 8;
    if (! hasTag (bytes, 0, "MThd"))
    {
        error = "not a standard MIDI file (no MThd header)";
        return std::nullopt;
    }
    // The header chunk must be at least six bytes, and its declared length must fit in the buffer.
    // A longer header is accepted and passed over, because the chunk walk starts after it.
    if (bytes.size() < kChunkHeader + 6 || bigEndian (bytes, 4, 4) < 6 || bigEndian (bytes, 4, 4) > bytes.size() - kChunkHeader)
    {
        error = "truncated MIDI file header";
        return std::nullopt;
    }

    const auto format = bigEndian (bytes, 8, 2);
    const auto trackCount = bigEndian (bytes, 10, 2);
    MidiFileLayout layout;
    layout.division = (std::uint16_t) bigEndian (bytes, 12, 2);
    if (format > 1)
        error = "MIDI file format " + std::to_string (format) + " is not supported (only types 0 and 1)";
    else if (trackCount == 0)
        error = "MIDI file has no tracks";
    else
        error = checkDivision (layout.division);
    if (! error.empty())
        return std::nullopt;

    // Non-track chunks do not count toward trackCount, so the loop keeps reading until that many
    // MTrk chunks are found. Running out exactly at a chunk boundary gives its own message; ending
    // inside a chunk header or body is reported as truncation.
    auto position = kChunkHeader + bigEndian (bytes, 4, 4);
    while (layout.tracks.size() < trackCount)
    {
        if (position == bytes.size())
        {
            error = "MIDI file ends after " + std::to_string (layout.tracks.size()) + " of " + std::to_string (trackCount) + " tracks";
            return std::nullopt;
        }
        if (bytes.size() - position < kChunkHeader)
        {
            error = "truncated chunk header at byte " + std::to_string (position);
            return std::nullopt;
        }
        const auto length = bigEndian (bytes, position + 4, 4);
        const auto body = position + kChunkHeader;
        if (length > bytes.size() - body)
        {
            error = "truncated chunk at byte " + std::to_string (body);
            return std::nullopt;
        }
        // Chunks of other kinds are skipped, as the format asks.
        if (hasTag (bytes, position, "MTrk"))
            layout.tracks.push_back (bytes.subspan (body, length));
        position = body + length;
    }
    return layout;
}

std::vector<std::uint8_t> tracksOnlyFile (const MidiFileLayout& layout)
{
    // The header is always six bytes and type 1, so any extra header bytes and any skipped chunks
    // are dropped from the output.
    std::vector<std::uint8_t> file { 'M', 'T', 'h', 'd' };
    appendBigEndian (file, 6, 4);
    appendBigEndian (file, 1, 2);
    appendBigEndian (file, (std::uint32_t) layout.tracks.size(), 2);
    appendBigEndian (file, layout.division, 2);
    for (const auto& track : layout.tracks)
    {
        file.insert (file.end(), { 'M', 'T', 'r', 'k' });
        appendBigEndian (file, (std::uint32_t) track.size(), 4);
        file.insert (file.end(), track.begin(), track.end());
    }
    return file;
}

} // namespace nyvel::render
