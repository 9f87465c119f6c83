#include "render/MidiFileLoader.h"

#include "render/MidiFileLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace nyvel::render
{
namespace
{
bool isChannelMessage (const juce::MidiMessage& message)
{
    const auto status = message.getRawData()[0];
    return status >= 0x80 && status < 0xf0;
}

// JUCE's reader keeps what it cannot make sense of inside an event: these are the faults it lets
// through. A tempo event is checked before JUCE reads its three bytes.
std::string faultIn (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const auto size = message.getRawDataSize();
    if (raw[0] == 0xff)
    {
        const auto length = size > 2 ? juce::MidiMessage::readVariableLengthValue (raw + 2, size - 2)
                                     : juce::MidiMessage::VariableLengthValue {};
        if (! length.isValid() || length.value > size - 2 - length.bytesUsed)
            return "truncated meta event";
        if (raw[1] == 0x51 && length.value != 3)
            return "tempo event of length " + std::to_string (length.value);
        if (raw[1] == 0x51 && message.getTempoSecondsPerQuarterNote() == 0.0)
            return "tempo of zero microseconds per quarter note";
        return {};
    }
    if (raw[0] == 0xf0)
        return {};
    if (! isChannelMessage (message))
        return "unexpected status byte in a file";
    if (std::any_of (raw + 1, raw + size, [] (juce::uint8 byte) { return byte >= 0x80; }))
        return "status byte inside a channel message";
    return {};
}

bool endsWithEndOfTrack (std::span<const std::uint8_t> track)
{
    constexpr std::uint8_t endOfTrack[] = { 0xff, 0x2f, 0x00 };
    return track.size() >= 3 && std::equal (std::begin (endOfTrack), std::end (endOfTrack), track.end() - 3);
}

std::string checkTracks (const juce::MidiFile& file, const MidiFileLayout& layout)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto where = "track " + std::to_string (t + 1) + ": ";
        bool reachedEnd = false;
        for (const auto* event : *file.getTrack (t))
        {
            if (const auto fault = faultIn (event->message); ! fault.empty())
                return where + fault;
            reachedEnd = reachedEnd || event->message.isEndOfTrackMetaEvent();
        }
        // JUCE's reader stops at the first event it cannot read and drops the rest of the track
        // in silence; when the chunk ends in an end-of-track event, its absence shows that.
        if (endsWithEndOfTrack (layout.tracks[(std::size_t) t]) && ! reachedEnd)
            return where + "unreadable event before the end of the track";
    }
    return {};
}

struct PlacedMessage
{
    double seconds = 0.0;
    const juce::MidiMessage* message = nullptr;
};
} // namespace

std::optional<Timeline> loadMidiFile (std::span<const std::uint8_t> bytes, int sampleRate, std::string& error)
{
    const auto layout = readMidiFileLayout (bytes, error);
    if (! layout)
        return std::nullopt;

    const auto tracksOnly = tracksOnlyFile (*layout);
    juce::MemoryInputStream input (tracksOnly.data(), tracksOnly.size(), false);
    juce::MidiFile file;
    if (! file.readFrom (input, false))
    {
        error = "unreadable MIDI file";
        return std::nullopt;
    }
    error = checkTracks (file, *layout);
    if (! error.empty())
        return std::nullopt;

    // JUCE follows the tempo map of ticks per quarter note, but counts SMPTE code 29 as 29 frames
    // per second rather than 29.97: SMPTE time is converted here.
    const bool smpte = layout->countsSmpteFrames();
    if (! smpte)
        file.convertTimestampTicksToSeconds();
    const auto secondsPerUnit = smpte ? 1.0 / layout->smpteTicksPerSecond() : 1.0;

    // Tracks one after another, then a stable sort: same-time events keep track order, then the
    // order JUCE gives them within a track (note-offs before note-ons).
    std::vector<PlacedMessage> messages;
    double endSeconds = 0.0;
    bool hasNotes = false;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* event : *file.getTrack (t))
        {
            const auto seconds = event->message.getTimeStamp() * secondsPerUnit;
            endSeconds = std::max (endSeconds, seconds);
            hasNotes = hasNotes || event->message.isNoteOn();
            if (isChannelMessage (event->message))
                messages.push_back ({ seconds, &event->message });
        }
    }
    if (endSeconds > kMaxMidiFileSeconds)
    {
        error = "lasts longer than " + std::to_string ((int) kMaxMidiFileSeconds / 3600) + " hours";
        return std::nullopt;
    }
    if (! hasNotes)
    {
        error = "no notes to play";
        return std::nullopt;
    }
    std::stable_sort (messages.begin(), messages.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    Timeline timeline;
    timeline.events.reserve (messages.size());
    for (const auto& [seconds, message] : messages)
    {
        TimedEvent event { std::llround (seconds * sampleRate), {}, message->getRawDataSize() };
        std::copy_n (message->getRawData(), event.size, event.bytes.begin());
        timeline.events.push_back (event);
    }
    // The last event may sit exactly at the end: it must still fall inside the rendered length.
    timeline.length = std::max<std::int64_t> (std::llround (endSeconds * sampleRate), timeline.events.back().sample + 1);
    return timeline;
}

} // namespace nyvel::render
