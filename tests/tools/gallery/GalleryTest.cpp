/*
 * Tests the gallery tool's parts one at a time: the log-frequency spectrogram picture, the 16-bit
 * stereo WAV writer, the PNG writer, the three-note phrase renderer and the HTML page that lists
 * exhibits by category. Three helpers support them: one makes a half-amplitude sine, one sums a
 * pixel's RGB bytes and one reads a file's raw bytes. The file tests write into the system
 * temporary folder and remove what they write.
 */
#include "GalleryPage.h"
#include "Phrase.h"
#include "PngFile.h"
#include "Spectrogram.h"
#include "WavFile.h"

#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace nyvel::gallery
{
namespace
{

// A sine of amplitude 0.5 at hz, sampled at rate, count samples long.
std::vector<float> sine (double hz, double rate, std::size_t count)
{
    std::vector<float> x (count);
    for (std::size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate));
    return x;
}

// Pixels are stored row by row at three bytes each, so in a 3-wide picture (2, 1) starts at byte
// (1 × 3 + 2) × 3 = 15.
int brightness (const Picture& picture, int x, int y)
{
    const auto at = (static_cast<std::size_t> (y) * static_cast<std::size_t> (picture.width) + static_cast<std::size_t> (x)) * 3;
    return picture.rgb[at] + picture.rgb[at + 1] + picture.rgb[at + 2];
}

std::string fileBytes (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

TEST (Spectrogram, ToneShowsAsOneBrightLineAtItsLogFrequencyRow)
{
    constexpr double kRate = 32000.0;
    constexpr int kHeight = 240;
    const auto picture = spectrogram (sine (1000.0, kRate, 32000), kRate, kHeight);
    EXPECT_EQ (picture.height, kHeight);
    EXPECT_EQ (picture.width, 125); // one column per 256 samples

    // Rows map log frequency from 40 Hz on the bottom row to 16 kHz on the top; 1000 Hz gives (1 −
    // ln 25 / ln 400) × 239 ≈ 0.463 × 239 ≈ 110.6, so row 111.
    const int expectedRow = static_cast<int> (std::lround ((1.0 - std::log (1000.0 / 40.0) / std::log (16000.0 / 40.0)) * (kHeight - 1)));
    // The middle column, away from the signal's start and end.
    const int column = picture.width / 2;
    int brightest = 0;
    for (int y = 0; y < kHeight; ++y)
        if (brightness (picture, column, y) > brightness (picture, column, brightest))
            brightest = y;
    // One row either way allows for rounding and the spread of the analysis.
    EXPECT_NEAR (brightest, expectedRow, 1);
    EXPECT_EQ (brightness (picture, column, 5), 0); // 13 kHz: nothing there
}

TEST (Spectrogram, SilenceIsBlackButForTheFrequencyMarks)
{
    const auto picture = spectrogram (std::vector<float> (8000, 0.0f), 32000.0, 120);
    int lit = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            lit += brightness (picture, x, y) > 0 ? 1 : 0;
    // Silence leaves only the frequency marks: three rows, each lit in (width + 3) / 4 columns,
    // which is width / 4 rounded up.
    const int marksPerRow = (picture.width + 3) / 4;
    EXPECT_EQ (lit, 3 * marksPerRow);
}

TEST (WavFile, WritesA16BitStereoFileClippingAtFullScale)
{
    const auto path = std::filesystem::temp_directory_path() / "nyvel_gallery_test.wav";
    // The left channel holds 0.5 and −2.0 and the right holds 1.0 and 0.0, giving two stereo
    // frames at 32 kHz.
    ASSERT_TRUE (writeWav16 (path.string(), { 0.5f, -2.0f }, { 1.0f, 0.0f }, 32000));
    const auto bytes = fileBytes (path);
    std::filesystem::remove (path);

    // A 44-byte header, then 2 frames × 2 channels × 2 bytes.
    ASSERT_EQ (bytes.size(), 44u + 2 * 4);
    EXPECT_EQ (bytes.substr (0, 4), "RIFF");
    EXPECT_EQ (bytes.substr (8, 8), "WAVEfmt ");
    EXPECT_EQ (bytes.substr (36, 4), "data");
    // Reads the index-th 16-bit little-endian sample after the header; samples alternate left,
    // right.
    const auto sample = [&] (std::size_t index) {
        const auto at = 44 + 2 * index;
        return static_cast<std::int16_t> (static_cast<std::uint8_t> (bytes[at]) | (static_cast<std::uint8_t> (bytes[at + 1]) << 8));
    };
    EXPECT_EQ (sample (0), 16384);  // left 0.5 (rounded)
    EXPECT_EQ (sample (1), 32767);  // right 1.0
    EXPECT_EQ (sample (2), -32767); // left -2 clipped
    EXPECT_EQ (sample (3), 0);
}

TEST (PngFile, WritesAPngAndReportsAFileItCannotWrite)
{
    Picture picture;
    picture.width = 3;
    picture.height = 2;
    // 3 × 2 pixels at 3 bytes each, all black.
    picture.rgb.assign (18, 0);
    picture.set (2, 1, 255, 128, 0);
    EXPECT_EQ (picture.rgb[15], 255);

    const auto path = std::filesystem::temp_directory_path() / "nyvel_gallery_test.png";
    ASSERT_TRUE (writePng (path.string(), picture));
    // Bytes 1 to 3 of the PNG signature spell PNG.
    EXPECT_EQ (fileBytes (path).substr (1, 3), "PNG");
    std::filesystem::remove (path);
    // A path inside a folder that does not exist must make writePng return false instead of
    // succeeding.
    EXPECT_FALSE (writePng ((std::filesystem::temp_directory_path() / "no such folder" / "x.png").string(), picture));
}

TEST (Phrase, PlaysTheThreeNotesInTurnScaledByTheGain)
{
    auto patch = fm::defaultPatch();
    const auto once = renderPhrase (patch, 1.0);
    const auto twice = renderPhrase (patch, 2.0);
    // 4.5 seconds of samples at kPhraseRate.
    ASSERT_EQ (once.left.size(), static_cast<std::size_t> (4.5 * kPhraseRate));
    ASSERT_EQ (twice.left.size(), once.left.size());
    // At every 997th sample, gain 2 must give exactly twice the gain-1 value, so the gain scales
    // the output exactly.
    for (std::size_t i = 0; i < once.left.size(); i += 997)
        EXPECT_EQ (twice.left[i], 2.0f * once.left[i]);

    for (std::size_t n = 0; n < kPhraseNotes.size(); ++n)
    {
        // Each note is looked for 0.05 s after its slot begins, over the next 3200 samples.
        const auto start = static_cast<std::size_t> ((kNoteSpacing * static_cast<double> (n) + 0.05) * kPhraseRate);
        float loudest = 0.0f;
        for (std::size_t i = start; i < start + 3200; ++i)
            loudest = std::max (loudest, std::abs (once.left[i]));
        EXPECT_GT (loudest, 0.05f) << "note " << kPhraseNotes[n];
    }
}

TEST (GalleryPage, ListsEveryExhibitUnderItsCategoryWithTextsEscaped)
{
    Exhibit pad;
    pad.name = "Warm <&> \"Blanket\"";
    pad.cat = "Pad";
    pad.picture = "pictures/000-warm.png";
    pad.audio = "audio/000-warm.wav";
    Exhibit second = pad;
    second.name = "Second Pad";
    Exhibit bass;
    bass.name = "Deep";
    bass.cat = "Bass";
    bass.hidden = true;
    bass.picture = "pictures/002-deep.png";
    bass.audio = "audio/002-deep.wav";
    // The first note falls 40 dB in 0.75 s, which the page must show as '0.75 s'.
    bass.notes[0].fall40Time = 0.75;

    const auto page = galleryPage ({ pad, second, bass });
    EXPECT_NE (page.find ("Warm &lt;&amp;&gt; &quot;Blanket&quot;"), std::string::npos);
    EXPECT_EQ (page.find ("Warm <&>"), std::string::npos);
    EXPECT_NE (page.find ("<h2>Pad</h2>"), std::string::npos);
    // A second search past the first Pad heading must find nothing, because both pad exhibits
    // share one heading.
    EXPECT_EQ (page.find ("<h2>Pad</h2>", page.find ("<h2>Pad</h2>") + 1), std::string::npos);
    // The hidden exhibit's category heading carries the hidden marker.
    EXPECT_NE (page.find ("<h2>Bass <span class=\"hidden\">"), std::string::npos);
    EXPECT_NE (page.find ("src=\"pictures/002-deep.png\""), std::string::npos);
    EXPECT_NE (page.find ("src=\"audio/002-deep.wav\""), std::string::npos);
    EXPECT_NE (page.find ("0.75 s"), std::string::npos);
    EXPECT_NE (page.find ("&ndash;"), std::string::npos); // a note that never falls 40 dB
    // Exhibits keep their given order, so the second pad comes before the bass.
    EXPECT_LT (page.find ("Second Pad"), page.find ("Deep"));
}

} // namespace
} // namespace nyvel::gallery
