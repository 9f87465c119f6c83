/*
 * Tests the WAV writer by writing files with it and reading them back with the test reader. A
 * writer is opened with a path, channel count, rate and sample format, fed blocks of per-channel
 * float pointers, then finished, which must leave header sizes that match the file. 24-bit PCM
 * output rounds and clips, while 32-bit float output keeps every sample exactly.
 */
#include "render/WavWriter.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nyvel::render::SampleFormat;
using nyvel::render::WavWriter;

namespace
{
class WavWriterTest : public testing::Test
{
protected:
    std::filesystem::path file = std::filesystem::temp_directory_path()
                               / ("nyvel-wav-" + std::string (testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav");

    void TearDown() override { std::filesystem::remove (file); }

    // Every channel points at the same block, so each channel must read back the same samples.
    void write (SampleFormat format, int channels, int rate, const std::vector<std::vector<float>>& blocks)
    {
        WavWriter writer;
        std::string error;
        ASSERT_TRUE (writer.open (file, channels, rate, format, error)) << error;
        for (const auto& block : blocks)
        {
            std::vector<const float*> pointers ((std::size_t) channels, block.data());
            ASSERT_TRUE (writer.write (pointers.data(), (int) block.size(), error)) << error;
        }
        ASSERT_TRUE (writer.finish (error)) << error;
    }

    nyvel::test::WavFile readBack()
    {
        nyvel::test::WavFile wav;
        std::string error;
        EXPECT_TRUE (nyvel::test::readWavFile (file, wav, error)) << error;
        return wav;
    }
};
} // namespace

TEST_F (WavWriterTest, Pcm24RoundsAndClipsToFullScale)
{
    // One step of 24-bit PCM: 2^23 = 8388608 steps per unit.
    const float lsb = 1.0f / 8388608.0f;
    // Covers zero, half scale, both ends, values beyond them, fractions of a step that round to 0
    // or to ±1 step, NaN and infinity.
    const std::vector<float> samples { 0.0f, 0.5f, -1.0f, 1.0f, 1.5f, -2.0f, 0.4f * lsb, 0.6f * lsb, -0.6f * lsb,
                                       std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    write (SampleFormat::pcm24, 2, 48000, { samples });

    const auto wav = readBack();
    // Format tag 1 is integer PCM.
    EXPECT_EQ (wav.formatTag, 1);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.sampleRate, 48000);
    ASSERT_EQ (wav.frames(), samples.size());

    // Positive full scale is one step short of 1, so 1.0, 1.5 and infinity all clip to
    // 8388607/8388608, while -1 and -2 reach exactly -1. 0.4 of a step rounds to 0, 0.6 rounds to
    // one step, and NaN is written as 0.
    const float top = 8388607.0f / 8388608.0f;
    const std::vector<float> expected { 0.0f, 0.5f, -1.0f, top, top, -1.0f, 0.0f, lsb, -lsb, 0.0f, top };
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // Exact comparison works because every 24-bit step value fits exactly in a float.
        EXPECT_EQ (wav.samples[0][i], expected[i]) << "sample " << i;
        EXPECT_EQ (wav.samples[1][i], expected[i]) << "sample " << i;
    }
}

TEST_F (WavWriterTest, Float32KeepsEverySampleExactlyAcrossBlocks)
{
    const std::vector<float> first { 0.1f, -0.25f, 1.75f };
    // The second block must follow the first with no gap, and values that are tiny or outside ±1
    // must pass through unchanged in float format.
    const std::vector<float> second { 1.0e-30f, -3.0f };
    write (SampleFormat::float32, 2, 44100, { first, second });

    const auto wav = readBack();
    // Format tag 3 is IEEE float.
    EXPECT_EQ (wav.formatTag, 3);
    EXPECT_EQ (wav.bitsPerSample, 32);
    EXPECT_EQ (wav.sampleRate, 44100);
    const std::vector<float> expected { 0.1f, -0.25f, 1.75f, 1.0e-30f, -3.0f };
    EXPECT_EQ (wav.samples[0], expected);
    EXPECT_EQ (wav.samples[1], expected);
}

TEST_F (WavWriterTest, SizesInTheHeaderMatchTheFileIncludingThePadByte)
{
    // One mono 24-bit frame is 3 data bytes: the data chunk needs a pad byte, counted by RIFF.
    write (SampleFormat::pcm24, 1, 8000, { { 0.25f } });
    const auto size = std::filesystem::file_size (file);
    // RIFF chunks are padded to an even length, so a 3-byte data chunk still gives a file of even
    // size.
    EXPECT_EQ (size % 2, 0u);
    const auto wav = readBack();
    // The RIFF size counts everything after its own 8-byte header, the pad byte included.
    EXPECT_EQ (wav.riffSize, size - 8);
    EXPECT_EQ (wav.frames(), 1u);
}

TEST_F (WavWriterTest, AnEmptyRenderIsAValidFile)
{
    // With no blocks at all, finish alone must still write a complete header.
    write (SampleFormat::float32, 2, 48000, {});
    const auto wav = readBack();
    EXPECT_EQ (wav.frames(), 0u);
    EXPECT_EQ (wav.riffSize, std::filesystem::file_size (file) - 8);
}

TEST_F (WavWriterTest, OpeningInAMissingFolderFailsWithTheReason)
{
    WavWriter writer;
    std::string error;
    // The open error passes on the system's reason.
    EXPECT_FALSE (writer.open (file.parent_path() / "no-such-folder-nyvel" / "x.wav", 2, 48000, SampleFormat::pcm24, error));
    EXPECT_NE (error.find ("No such file"), std::string::npos) << error;
}
