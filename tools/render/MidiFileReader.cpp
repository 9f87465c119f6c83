/*
 * Decodes a type-0 or type-1 standard MIDI file into one merged list of channel messages and tempo
 * changes keyed by tick. ByteReader is a bounds-checked cursor over the bytes. readMidiFile walks
 * the header and chunks with it and hands each MTrk body to readTrack, which decodes delta times,
 * running status, and meta and system-exclusive events. The per-track results are then
 * concatenated in track order and stable-sorted by tick. Any failure stops parsing with a one-line
 * reason in error and leaves the output sequence untouched.
 */
#include "render/MidiFileReader.h"

#include <algorithm>
#include <string_view>

namespace nyvel::render
{
namespace
{
// Reads big-endian fields and variable-length quantities, failing instead of running past the end.
class ByteReader
{
public:
    explicit ByteReader (std::span<const std::uint8_t> bytes) : data (bytes) {}

    std::size_t remaining() const { return data.size() - position; }
    std::size_t offset() const { return position; }

    bool read (std::uint8_t& value)
    {
        if (remaining() < 1)
            return false;
        value = data[position++];
        return true;
    }

    // Leaves the position unchanged, so the caller can decide whether the byte is a status byte or
    // data under running status.
    bool peek (std::uint8_t& value) const
    {
        if (remaining() < 1)
            return false;
        value = data[position];
        return true;
    }

    bool readBigEndian (int count, std::uint32_t& value)
    {
        if (remaining() < (std::size_t) count)
            return false;
        value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | data[position++];
        return true;
    }

    // At most four bytes, as the file format allows (28 bits).
    bool readVariableLength (std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t byte = 0;
            if (! read (byte))
                return false;
            // Each byte carries seven bits, and a set high bit means more bytes follow: 0x81 0x00
            // gives 128. If the fourth byte still has its high bit set, the read fails.
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80u) == 0)
                return true;
        }
        return false;
    }

    bool skip (std::size_t count)
    {
        if (remaining() < count)
            return false;
        position += count;
        return true;
    }

    bool tag (std::string_view name)
    {
        // The tag is consumed only on a match; otherwise the position stays put.
        if (remaining() < name.size() || ! std::equal (name.begin(), name.end(), data.begin() + (std::ptrdiff_t) position))
            return false;
        position += name.size();
        return true;
    }

    // Unlike the other readers, this does not check the size: each caller first confirms that
    // remaining() is at least count.
    std::span<const std::uint8_t> take (std::size_t count)
    {
        auto part = data.subspan (position, count);
        position += count;
        return part;
    }

private:
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

// Data bytes after a status byte: program change and channel pressure carry one, the rest two.
int dataBytesFor (std::uint8_t status)
{
    const auto kind = status & 0xf0;
    return (kind == 0xc0 || kind == 0xd0) ? 1 : 2;
}

// One track's decoded output: channel messages and tempo changes in file order, and the tick
// reached by its last delta time.
struct TrackEvents
{
    std::vector<MidiEvent> events;
    std::vector<TempoChange> tempos;
    std::int64_t endTick = 0;
};

bool readTrack (std::span<const std::uint8_t> chunk, int trackNumber, TrackEvents& track, std::string& error)
{
    ByteReader in (chunk);
    std::int64_t tick = 0;
    // Zero means no running status. It starts unset and is cleared by meta and system-exclusive
    // events, so a data byte straight after one of those is rejected.
    std::uint8_t runningStatus = 0;
    const auto fail = [&] (const std::string& why)
    {
        error = "track " + std::to_string (trackNumber) + ": " + why;
        return false;
    };

    while (in.remaining() > 0)
    {
        std::uint32_t delta = 0;
        if (! in.readVariableLength (delta))
            return fail ("bad or truncated delta time");
        tick += delta;
        // This is updated before the event is decoded, so the end-of-track event's delta counts
        // toward the track's length.
        track.endTick = tick;

        std::uint8_t status = 0;
        if (! in.peek (status))
            return fail ("event missing after delta time");

        if (status == 0xff)
        {
            in.skip (1);
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            if (! in.read (type) || ! in.readVariableLength (length) || in.remaining() < length)
                return fail ("truncated meta event");
            const auto payload = in.take (length);
            runningStatus = 0;

            // End-of-track finishes the track at once; any bytes after it in the chunk are
            // ignored.
            if (type == 0x2f)
                return true;
            if (type == 0x51)
            {
                if (length != 3)
                    return fail ("tempo event of length " + std::to_string (length));
                // Three bytes of big-endian microseconds per quarter note; for example, 0x01 0x00
                // 0x00 gives 65536.
                const auto micros = (std::uint32_t) (payload[0] << 16 | payload[1] << 8 | payload[2]);
                if (micros == 0)
                    return fail ("tempo of zero microseconds per quarter note");
                track.tempos.push_back ({ tick, micros });
            }
            continue;
        }

        // Both 0xf0 and 0xf7 carry a length-prefixed body, which is skipped without being kept.
        if (status == 0xf0 || status == 0xf7)
        {
            in.skip (1);
            std::uint32_t length = 0;
            if (! in.readVariableLength (length) || ! in.skip (length))
                return fail ("truncated system-exclusive event");
            runningStatus = 0;
            continue;
        }

        // The remaining system bytes, 0xf1 to 0xfe, are not valid events in a file.
        if (status >= 0xf0)
            return fail ("unexpected status byte in a file");

        // A new status byte is consumed and becomes the running status. Otherwise the previous
        // status is reused, and the byte here is read below as the first data byte.
        if (status & 0x80)
        {
            in.skip (1);
            runningStatus = status;
        }
        else if (runningStatus == 0)
        {
            return fail ("data byte without a status byte");
        }

        MidiEvent event;
        event.tick = tick;
        event.bytes[0] = runningStatus;
        event.size = 1 + dataBytesFor (runningStatus);
        // Each data byte must have its high bit clear; a status byte here fails the whole file
        // rather than starting a new event.
        for (int i = 1; i < event.size; ++i)
        {
            if (! in.read (event.bytes[(std::size_t) i]))
                return fail ("truncated channel message");
            if (event.bytes[(std::size_t) i] & 0x80)
                return fail ("status byte inside a channel message");
        }
        track.events.push_back (event);
    }
    // A missing end-of-track is tolerated: many writers omit it.
    return true;
}
} // namespace

bool readMidiFile (std::span<const std::uint8_t> bytes, MidiSequence& sequence, std::string& error)
{
    ByteReader in (bytes);
    std::uint32_t headerLength = 0, format = 0, tracks = 0, division = 0;
    if (! in.tag ("MThd"))
    {
        error = "not a standard MIDI file (no MThd header)";
        return false;
    }
    // The declared header length must fit in the bytes that follow, which also guarantees that
    // skipping any bytes beyond the six fields read succeeds.
    if (! in.readBigEndian (4, headerLength) || headerLength < 6 || in.remaining() < headerLength
        || ! in.readBigEndian (2, format) || ! in.readBigEndian (2, tracks) || ! in.readBigEndian (2, division))
    {
        error = "truncated MIDI file header";
        return false;
    }
    in.skip (headerLength - 6);

    if (format > 1)
    {
        error = "MIDI file format " + std::to_string (format) + " is not supported (only types 0 and 1)";
        return false;
    }
    if (tracks == 0)
    {
        error = "MIDI file has no tracks";
        return false;
    }

    MidiSequence result;
    result.format = (int) format;
    result.tracks = (int) tracks;
    if (division & 0x8000u)
    {
        // Bit 15 marks SMPTE time: the high byte is the frame rate negated in two's complement,
        // and the low byte is ticks per frame. SMPTE and tick divisions fill different timeBase
        // fields and leave the others zero.
        const auto fps = -(int) (std::int8_t) (division >> 8);
        const auto perFrame = (int) (division & 0xffu);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
        {
            error = "invalid SMPTE time division";
            return false;
        }
        result.timeBase = { 0, fps, perFrame };
    }
    else
    {
        if (division == 0)
        {
            error = "time division of zero ticks per quarter note";
            return false;
        }
        result.timeBase = { (int) division, 0, 0 };
    }

    std::vector<TrackEvents> trackEvents;
    while (trackEvents.size() < tracks)
    {
        if (in.remaining() == 0)
        {
            error = "MIDI file ends after " + std::to_string (trackEvents.size()) + " of " + std::to_string (tracks) + " tracks";
            return false;
        }
        // A chunk not tagged MTrk has its four tag bytes skipped here and its body skipped below,
        // and it does not count toward the declared track count.
        const bool isTrack = in.tag ("MTrk");
        if (! isTrack && ! in.skip (4))
        {
            error = "truncated chunk header";
            return false;
        }
        std::uint32_t length = 0;
        if (! in.readBigEndian (4, length) || in.remaining() < length)
        {
            error = "truncated chunk at byte " + std::to_string (in.offset());
            return false;
        }
        const auto chunk = in.take (length);
        if (! isTrack)
            continue; // unknown chunks are skipped, as the format asks

        TrackEvents track;
        // Track numbers in error messages count from one, in MTrk order.
        if (! readTrack (chunk, (int) trackEvents.size() + 1, track, error))
            return false;
        trackEvents.push_back (std::move (track));
    }

    // The sequence ends at the latest end tick of any track.
    for (auto& track : trackEvents)
    {
        result.events.insert (result.events.end(), track.events.begin(), track.events.end());
        result.tempos.insert (result.tempos.end(), track.tempos.begin(), track.tempos.end());
        result.endTick = std::max (result.endTick, track.endTick);
    }
    // Same-tick events keep the order they were written in (a zero-length note stays on-then-off).
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort (result.events.begin(), result.events.end(), byTick);
    std::stable_sort (result.tempos.begin(), result.tempos.end(), byTick);

    sequence = std::move (result);
    return true;
}

} // namespace nyvel::render
