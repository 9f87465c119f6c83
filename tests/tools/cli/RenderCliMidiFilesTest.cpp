#include "cli/RenderCli.h"
#include "support/MidiFileBuilder.h"
#include "support/Onsets.h"
#include "support/WavFile.h"

using namespace nyvel::test;

namespace
{
struct BrokenTrack
{
    const char* name;
    std::vector<std::uint8_t> trackBytes;
    const char* message;
    std::uint16_t division = 96;
};

void PrintTo (const BrokenTrack& c, std::ostream* out)
{
    *out << c.name;
}

// The track's bytes exactly as given: most cases end in an end-of-track event, so that a reader
// that silently drops the rest of a track would be caught.
void saveFileWithTrack (const fs::path& path, const BrokenTrack& c)
{
    MidiFileBuilder file (0, c.division);
    file.addTrack().data = c.trackBytes;
    file.save (path);
}
} // namespace

class RenderCliRefusesMidiFile : public RenderCli, public testing::WithParamInterface<BrokenTrack>
{
};

TEST_P (RenderCliRefusesMidiFile, WithAOneLineReasonBeforeLoadingThePlugIn)
{
    saveFileWithTrack (work / "broken.mid", GetParam());
    const auto result = run (join ({ "broken.mid", "-o", "out.wav" }, pluginArguments (Format::vst3)));

    EXPECT_NE (result.status, 0);
    EXPECT_EQ (result.err.rfind ("veltrin-render: error: MIDI file broken.mid: ", 0), 0u) << result.err;
    EXPECT_NE (result.err.find (GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (filesInWork(), (std::vector<std::string> { "broken.mid" }));
}

INSTANTIATE_TEST_SUITE_P (
    MalformedTracks, RenderCliRefusesMidiFile,
    testing::Values (
        BrokenTrack { "OverlongDeltaTime", { 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00 },
                      "track 1: unreadable event before the end of the track" },
        BrokenTrack { "DataWithoutStatus", { 0x00, 60, 100, 0x00, 0xff, 0x2f, 0x00 }, "track 1: unreadable event" },
        BrokenTrack { "StatusInsideMessage", { 0x00, 0x90, 60, 0x90, 0x00, 0xff, 0x2f, 0x00 }, "track 1: status byte inside a channel message" },
        BrokenTrack { "TruncatedMeta", { 0x00, 0x90, 60, 100, 0x00, 0xff, 0x51, 0x03, 0x07 }, "track 1: truncated meta event" },
        BrokenTrack { "MetaWithoutLength", { 0x00, 0x90, 60, 100, 0x00, 0xff, 0x51 }, "track 1: truncated meta event" },
        BrokenTrack { "ShortTempo", { 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1, 0x00, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00 },
                      "track 1: tempo event of length 2" },
        BrokenTrack { "ZeroTempo", { 0x00, 0xff, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00 }, "tempo of zero" },
        BrokenTrack { "SystemRealTimeInFile", { 0x00, 0xf8, 0x00, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00 }, "unexpected status byte" },
        // The reader completes a cut-short message or system-exclusive event with what follows, so
        // these files are refused for what is left: nothing to play.
        BrokenTrack { "TruncatedChannelMessage", { 0x00, 0x90, 60 }, "no notes to play" },
        BrokenTrack { "TruncatedSysex", { 0x00, 0xf0, 0x05, 0x01 }, "no notes to play" },
        BrokenTrack { "ControllersOnly", { 0x00, 0xb0, 7, 100, 0x60, 0xb0, 7, 90, 0x00, 0xff, 0x2f, 0x00 }, "no notes to play" },
        // One tick per quarter note at the slowest tempo (16.8 s), then the longest delta time.
        BrokenTrack { "LongerThanADay", { 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff, 0x00, 0x90, 60, 100, 0xff, 0xff, 0xff, 0x7f, 0xff, 0x2f, 0x00 },
                      "lasts longer than 24 hours", 1 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderCli, SmpteFilesPlayAtTheirFrameRateSkippingOtherChunksAndEvents)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Code 29 means 29.97 (30000/1001) frames per second: at 40 ticks per frame and 48 kHz a tick
    // lasts 40.04 samples (40 at 30 frames per second, 41.4 at exactly 29).
    MidiFileBuilder file (0, 0xe328);
    file.addTrack()
        .event (0, { 0xf0, 0x03, 0x7e, 0x01, 0xf7 })   // system exclusive
        .event (0, { 0xff, 0x01, 0x02, 'h', 'i' })     // text
        .noteOn (600, 57, 110)
        .event (40, { 57, 0 })                         // running status: a note-on of velocity 0 ends the note
        .event (560, { 57, 110 })
        .event (40, { 57, 0 })
        .noteOn (560, 57, 110)
        .noteOff (40, 57)
        .endOfTrack (1760);
    auto bytes = file.bytes();
    const std::vector<std::uint8_t> otherChunk { 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xaa, 0xbb };
    bytes.insert (bytes.begin() + 14, otherChunk.begin(), otherChunk.end());
    std::ofstream (work / "smpte.mid", std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());

    const auto result = run (join (join ({ "smpte.mid", "-o", "smpte.wav", "--bits", "32" }, pluckedSoundSettings()),
                                   pluginArguments (Format::vst3)));
    ASSERT_EQ (result.status, 0) << result.err;
    WavFile wav;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "smpte.wav", wav, error)) << error;
    // The render lasts at least until the end-of-track event, at tick 3600.
    EXPECT_GE (wav.frames(), 144144u);
    if (wav.peak() == 0.0f)
        GTEST_SKIP() << "plug-in renders silence (peak 0 in the SMPTE render)";

    const auto onsets = nyvel::test::detectOnsets (wav.mixdown(), 48000);
    EXPECT_EQ (nyvel::test::compareOnsets (onsets, { 24024, 48048, 72072 }, 0, 32), "");
}
