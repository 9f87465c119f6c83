/*
 * Tests readMidiFileLayout, which reads a MIDI file's header fields and the data of each declared
 * track chunk without parsing any events. Also tests tracksOnlyFile, which rebuilds a file from
 * that layout. The files come from MidiFileBuilder and are then edited byte by byte to add unknown
 * chunks, longer headers or extra tracks. Malformed files must fail with a one-line reason.
 */
#include "render/MidiFileLayout.h"
#include "support/MidiFileBuilder.h"

#include <gtest/gtest.h>

using nyvel::render::MidiFileLayout;
using nyvel::render::readMidiFileLayout;
using nyvel::render::tracksOnlyFile;
using nyvel::test::MidiFileBuilder;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Copies a track's byte view so that it can be compared with the builder's vector.
Bytes asBytes (std::span<const std::uint8_t> span)
{
    return { span.begin(), span.end() };
}

Bytes withChunkAfterHeader (Bytes file, const Bytes& chunk)
{
    // Offset 14 is just past the MThd chunk (4 tag bytes, 4 length bytes and 6 data bytes), so the
    // new chunk comes before the first track.
    file.insert (file.begin() + 14, chunk.begin(), chunk.end());
    return file;
}
} // namespace

TEST (MidiFileLayout, FindsTheTrackChunksSkippingOtherChunksAndExtraHeaderBytes)
{
    MidiFileBuilder file (1, 480);
    file.addTrack().tempo (0, 400000).endOfTrack();
    file.addTrack().noteOn (0, 60).noteOff (96, 60).endOfTrack();
    auto bytes = withChunkAfterHeader (file.bytes(), { 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xaa, 0xbb });
    // A header two bytes longer than today's six: the extra bytes are skipped.
    bytes[7] = 8;
    // Byte 7 is the low byte of the header length. Raising it to 8 and inserting two bytes at
    // offset 14 places the extra header data ahead of the unknown chunk.
    bytes.insert (bytes.begin() + 14, { 0x12, 0x34 });
    // A third MTrk chunk, when the header declares only two, must be ignored.
    bytes.insert (bytes.end(), { 'M', 'T', 'r', 'k', 0, 0, 0, 1, 0x00 });   // beyond the declared tracks

    std::string error;
    const auto layout = readMidiFileLayout (bytes, error);
    ASSERT_TRUE (layout) << error;
    EXPECT_EQ (layout->division, 480);
    EXPECT_FALSE (layout->countsSmpteFrames());
    ASSERT_EQ (layout->tracks.size(), 2u);
    // Track spans hold only the chunk data, and an identical track is built just to compare its
    // bytes.
    EXPECT_EQ (asBytes (layout->tracks[0]), file.addTrack().tempo (0, 400000).endOfTrack().data);
    EXPECT_EQ (asBytes (layout->tracks[1]), file.addTrack().noteOn (0, 60).noteOff (96, 60).endOfTrack().data);
}

TEST (MidiFileLayout, TracksOnlyFileKeepsTheTracksAndTimeDivisionUnderAPlainTypeOneHeader)
{
    // Type 0 with two tracks: merged anyway, so the plain file says type 1.
    MidiFileBuilder file (0, 96);
    file.addTrack().noteOn (0, 60).endOfTrack();
    file.addTrack().noteOff (10, 60).endOfTrack();
    // An empty unknown chunk, which the rebuilt file must leave out.
    const auto bytes = withChunkAfterHeader (file.bytes(), { 'A', 'B', 'C', 'D', 0, 0, 0, 0 });
    std::string error;
    const auto layout = readMidiFileLayout (bytes, error);
    ASSERT_TRUE (layout) << error;

    MidiFileBuilder expected (1, 96);
    expected.addTrack().noteOn (0, 60).endOfTrack();
    expected.addTrack().noteOff (10, 60).endOfTrack();
    // The expected file has a type 1 header, the same division and the same two tracks, with no
    // unknown chunk.
    EXPECT_EQ (tracksOnlyFile (*layout), expected.bytes());
}

struct SmpteRate
{
    std::uint16_t division;
    double ticksPerSecond;
};

class MidiFileLayoutSmpte : public testing::TestWithParam<SmpteRate>
{
};

TEST_P (MidiFileLayoutSmpte, CountsTicksPerSecond)
{
    MidiFileBuilder file (0, GetParam().division);
    file.addTrack().endOfTrack();
    std::string error;
    const auto layout = readMidiFileLayout (file.bytes(), error);
    ASSERT_TRUE (layout) << error;
    EXPECT_TRUE (layout->countsSmpteFrames());
    // For 0xe728, the high byte 0xe7 is -25 as a signed byte and the low byte 0x28 is 40 ticks per
    // frame, giving 1000 ticks per second.
    EXPECT_DOUBLE_EQ (layout->smpteTicksPerSecond(), GetParam().ticksPerSecond);
}

// The high byte is minus the frame rate; 29 stands for 29.97 (drop-frame) frames per second.
INSTANTIATE_TEST_SUITE_P (Rates, MidiFileLayoutSmpte,
                          testing::Values (SmpteRate { 0xe728, 25.0 * 40 }, SmpteRate { 0xe850, 24.0 * 80 },
                                           SmpteRate { 0xe264, 30.0 * 100 }, SmpteRate { 0xe304, 30000.0 / 1001.0 * 4 }));

struct BrokenFile
{
    const char* name;
    Bytes bytes;
    const char* reason;
};

class MidiFileLayoutRejects : public testing::TestWithParam<BrokenFile>
{
};

TEST_P (MidiFileLayoutRejects, WithAOneLineReason)
{
    std::string error;
    // Each file must fail, with its reason in a single-line message.
    EXPECT_FALSE (readMidiFileLayout (GetParam().bytes, error));
    EXPECT_NE (error.find (GetParam().reason), std::string::npos) << error;
    EXPECT_EQ (error.find ('\n'), std::string::npos);
}

// Builds a file of the given format and division whose tracks hold only an end-of-track event.
Bytes emptyTrackFile (int format, std::uint16_t division, int tracks = 1)
{
    MidiFileBuilder file (format, division);
    for (int i = 0; i < tracks; ++i)
        file.addTrack().endOfTrack();
    return file.bytes();
}

// The header is made to declare two tracks, though only one track is written.
Bytes missingTrack()
{
    MidiFileBuilder file (1, 96);
    file.addTrack().noteOn (0, 60).endOfTrack();
    file.declareTracks (2);
    return file.bytes();
}

// Cuts the given number of bytes off the end of the file.
Bytes truncated (Bytes bytes, std::size_t drop)
{
    bytes.resize (bytes.size() - drop);
    return bytes;
}

// Byte 22 is where the track data starts (14 header bytes plus 8 bytes of chunk header), so
// cutting one byte leaves that chunk short. A declared header length of 4 is less than the six
// bytes required. 0xe428 has a frame-rate byte of -28, and 0xe700 has zero ticks per frame.
INSTANTIATE_TEST_SUITE_P (
    MalformedInput, MidiFileLayoutRejects,
    testing::Values (
        BrokenFile { "Empty", {}, "no MThd" },
        BrokenFile { "NotMidi", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, "no MThd" },
        BrokenFile { "TruncatedHeader", { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1 }, "truncated MIDI file header" },
        BrokenFile { "ShortHeaderLength", { 'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 1, 0, 1, 0, 96 }, "truncated MIDI file header" },
        BrokenFile { "FormatTwo", emptyTrackFile (2, 96), "format 2" },
        BrokenFile { "NoTracks", emptyTrackFile (1, 96, 0), "no tracks" },
        BrokenFile { "ZeroDivision", emptyTrackFile (0, 0), "zero ticks" },
        BrokenFile { "BadSmpteRate", emptyTrackFile (0, 0xe428), "SMPTE" },
        BrokenFile { "SmpteWithoutTicks", emptyTrackFile (0, 0xe700), "SMPTE" },
        BrokenFile { "MissingTrack", missingTrack(), "ends after 1 of 2 tracks" },
        BrokenFile { "TruncatedChunkHeader", truncated (emptyTrackFile (0, 96), 8), "truncated chunk header" },
        BrokenFile { "TruncatedTrackChunk", truncated (emptyTrackFile (0, 96), 1), "truncated chunk at byte 22" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
