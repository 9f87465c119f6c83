/*
 * Tests readMidiFile, which turns a MIDI file into a MidiSequence: channel events merged across
 * tracks in tick order, plus tempo changes, time base, format, track count and end tick. The files
 * come from MidiFileBuilder, some of them with raw track bytes. The tests cover running status,
 * skipped system and meta events, SMPTE time division and a track with no end-of-track event. A
 * table of malformed files then checks that each read fails with a one-line reason and leaves the
 * sequence as it was.
 */
#include "render/MidiFileReader.h"
#include "support/MidiFileBuilder.h"

#include <gtest/gtest.h>

using nyvel::render::MidiSequence;
using nyvel::render::readMidiFile;
using nyvel::test::MidiFileBuilder;

namespace
{
bool read (const std::vector<std::uint8_t>& bytes, MidiSequence& sequence, std::string& error)
{
    return readMidiFile (bytes, sequence, error);
}

// Takes the first byte of each event, which is the status byte even where the file used running
// status.
std::vector<int> statusBytes (const MidiSequence& sequence)
{
    std::vector<int> result;
    for (const auto& e : sequence.events)
        result.push_back (e.bytes[0]);
    return result;
}
} // namespace

TEST (MidiFileReader, ReadsChannelMessagesWithRunningStatusAndSkipsOtherEvents)
{
    MidiFileBuilder file (0, 96);
    // The deltas add up to events at ticks 0, 0, 10, 10, 15, 20 and 20, and the end-of-track delta
    // of 100 ends the track at 120. Skipped events still move the clock.
    file.addTrack()
        .event (0, { 0xc2, 5 })                      // program change: one data byte
        .noteOn (0, 60, 100, 2)
        .event (10, { 62, 90 })                      // running status: another note-on
        .event (0, { 0xf0, 0x03, 0x7e, 0x01, 0xf7 })  // system exclusive, skipped
        .event (5, { 0xff, 0x01, 0x02, 'h', 'i' })    // text meta, skipped
        .event (5, { 0x92, 60, 0 })                   // note-on with velocity 0 stays as written
        .event (0, { 0xe2, 0x00, 0x40 })              // pitch wheel
        .endOfTrack (100);

    MidiSequence sequence;
    std::string error;
    ASSERT_TRUE (read (file.bytes(), sequence, error)) << error;

    // Of the eight events written, the system-exclusive, text and end-of-track events are left
    // out, leaving five channel messages.
    ASSERT_EQ (sequence.events.size(), 5u);
    EXPECT_EQ (statusBytes (sequence), (std::vector<int> { 0xc2, 0x92, 0x92, 0x92, 0xe2 }));
    // A program change carries one data byte, so its size is two.
    EXPECT_EQ (sequence.events[0].size, 2);
    // The data byte 62 arrived without a status byte and inherits 0x92 from the note-on before it.
    EXPECT_EQ (sequence.events[2].bytes[1], 62);
    EXPECT_EQ (sequence.events[2].tick, 10);
    EXPECT_EQ (sequence.events[3].tick, 20);
    // A note-on with velocity 0 is kept as a note-on and is not turned into a note-off.
    EXPECT_EQ (sequence.events[3].bytes[2], 0);
    EXPECT_EQ (sequence.events[4].bytes[2], 0x40);
    EXPECT_EQ (sequence.endTick, 120) << "the end-of-track time counts as the file's length";
    EXPECT_EQ (sequence.timeBase.ticksPerQuarter, 96);
}

TEST (MidiFileReader, MergesTypeOneTracksByTickKeepingTrackOrderAtTheSameTick)
{
    MidiFileBuilder file (1, 480);
    // Tempo changes go to the tempo list, not to the events.
    file.addTrack().tempo (0, 400000).tempo (960, 800000).endOfTrack();
    // This track ends at 480 + 480 = 960, after its last note-on at tick 480.
    file.addTrack().noteOn (0, 60).noteOff (480, 60).noteOn (0, 64).endOfTrack (480);
    file.addTrack().noteOn (480, 67).noteOff (100, 67).endOfTrack();

    MidiSequence sequence;
    std::string error;
    ASSERT_TRUE (read (file.bytes(), sequence, error)) << error;

    EXPECT_EQ (sequence.format, 1);
    EXPECT_EQ (sequence.tracks, 3);
    ASSERT_EQ (sequence.tempos.size(), 2u);
    EXPECT_EQ (sequence.tempos[1].tick, 960);
    EXPECT_EQ (sequence.tempos[1].microsPerQuarter, 800000u);

    std::vector<std::pair<std::int64_t, int>> order;
    for (const auto& e : sequence.events)
        order.emplace_back (e.tick, e.bytes[1]);
    // At tick 480, both events from the second track come before the third track's note 67,
    // because the second track comes first.
    const std::vector<std::pair<std::int64_t, int>> expected { { 0, 60 }, { 480, 60 }, { 480, 64 }, { 480, 67 }, { 580, 67 } };
    EXPECT_EQ (order, expected);
    // The latest end-of-track, at tick 960, sets the sequence end.
    EXPECT_EQ (sequence.endTick, 960);
}

TEST (MidiFileReader, ReadsSmpteTimeDivisionAndSkipsUnknownChunks)
{
    // 25 frames per second (-25 as a signed high byte), 40 ticks per frame.
    MidiFileBuilder file (0, 0xe728);
    file.addTrack().noteOn (0, 60).endOfTrack (1000);
    auto bytes = file.bytes();
    const std::vector<std::uint8_t> unknownChunk { 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xaa, 0xbb };
    // Inserted right after the 14-byte header, so the unknown chunk lies before the track.
    bytes.insert (bytes.begin() + 14, unknownChunk.begin(), unknownChunk.end());

    MidiSequence sequence;
    std::string error;
    ASSERT_TRUE (read (bytes, sequence, error)) << error;
    // An SMPTE division leaves ticks per quarter at zero and fills in the frame rate and ticks per
    // frame instead.
    EXPECT_EQ (sequence.timeBase.ticksPerQuarter, 0);
    EXPECT_EQ (sequence.timeBase.framesPerSecond, 25);
    EXPECT_EQ (sequence.timeBase.ticksPerFrame, 40);
    EXPECT_EQ (sequence.events.size(), 1u);
}

TEST (MidiFileReader, AcceptsATrackWithoutEndOfTrack)
{
    MidiFileBuilder file (0, 96);
    // With no end-of-track event, the last event's tick, 96, becomes the end.
    file.addTrack().noteOn (0, 60).noteOff (96, 60);
    MidiSequence sequence;
    std::string error;
    ASSERT_TRUE (read (file.bytes(), sequence, error)) << error;
    EXPECT_EQ (sequence.endTick, 96);
}

struct BrokenFile
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
};

class MidiFileReaderRejects : public testing::TestWithParam<BrokenFile>
{
};

TEST_P (MidiFileReaderRejects, WithAReasonAndLeavesTheSequenceAlone)
{
    MidiSequence sequence;
    // A marker value: after a failed read it must still be 7, showing the sequence was left as it
    // was.
    sequence.format = 7;
    std::string error;
    EXPECT_FALSE (readMidiFile (GetParam().bytes, sequence, error));
    EXPECT_NE (error.find (GetParam().reason), std::string::npos) << error;
    EXPECT_EQ (error.find ('\n'), std::string::npos);
    EXPECT_EQ (sequence.format, 7);
}

// Wraps the raw track bytes in a header with the given format and division. Several cases put 00
// FF 2F 00, a zero-delta end-of-track, in the bytes themselves.
std::vector<std::uint8_t> fileWith (std::initializer_list<std::uint8_t> trackBytes, int format = 0, std::uint16_t division = 96)
{
    MidiFileBuilder file (format, division);
    file.addTrack().raw (trackBytes);
    return file.bytes();
}

std::vector<std::uint8_t> truncated (std::vector<std::uint8_t> bytes, std::size_t drop)
{
    bytes.resize (bytes.size() - drop);
    return bytes;
}

std::vector<std::uint8_t> missingTrack()
{
    MidiFileBuilder file (1, 96);
    file.addTrack().noteOn (0, 60).endOfTrack();
    file.declareTracks (2);
    return file.bytes();
}

// Delta times are variable-length numbers of at most four bytes, and 0x81 0x81 0x81 0x81 0x01 sets
// the continuation bit four times, which forces a fifth byte. A tempo meta event (FF 51) must
// carry three bytes. 0xf8 is a real-time status with no place in a file. In DeltaWithoutEvent,
// 0x10 is a delta with nothing after it. In StatusInsideMessage, 0x90 sits where the note-on's
// velocity should be.
INSTANTIATE_TEST_SUITE_P (
    MalformedInput, MidiFileReaderRejects,
    testing::Values (
        BrokenFile { "Empty", {}, "no MThd" },
        BrokenFile { "NotMidi", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, "no MThd" },
        BrokenFile { "TruncatedHeader", { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1 }, "truncated MIDI file header" },
        BrokenFile { "FormatTwo", fileWith ({ 0x00, 0xff, 0x2f, 0x00 }, 2), "format 2" },
        BrokenFile { "ZeroDivision", fileWith ({ 0x00, 0xff, 0x2f, 0x00 }, 0, 0), "zero ticks" },
        BrokenFile { "BadSmpteRate", fileWith ({ 0x00, 0xff, 0x2f, 0x00 }, 0, 0xe428), "SMPTE" },
        BrokenFile { "MissingTrack", missingTrack(), "ends after 1 of 2 tracks" },
        BrokenFile { "TruncatedTrackChunk", truncated (fileWith ({ 0x00, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00 }), 3), "truncated chunk" },
        BrokenFile { "OverlongDeltaTime", fileWith ({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100 }), "delta time" },
        BrokenFile { "DataWithoutStatus", fileWith ({ 0x00, 60, 100 }), "without a status byte" },
        BrokenFile { "TruncatedChannelMessage", fileWith ({ 0x00, 0x90, 60 }), "truncated channel message" },
        BrokenFile { "StatusInsideMessage", fileWith ({ 0x00, 0x90, 60, 0x90 }), "status byte inside" },
        BrokenFile { "TruncatedMeta", fileWith ({ 0x00, 0xff, 0x51, 0x03, 0x07 }), "truncated meta" },
        BrokenFile { "ShortTempo", fileWith ({ 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 }), "tempo event of length 2" },
        BrokenFile { "ZeroTempo", fileWith ({ 0x00, 0xff, 0x51, 0x03, 0, 0, 0 }), "tempo of zero" },
        BrokenFile { "TruncatedSysex", fileWith ({ 0x00, 0xf0, 0x05, 0x01 }), "system-exclusive" },
        BrokenFile { "SystemRealTimeInFile", fileWith ({ 0x00, 0xf8 }), "unexpected status byte" },
        BrokenFile { "DeltaWithoutEvent", fileWith ({ 0x00, 0x90, 60, 100, 0x10 }), "event missing" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
