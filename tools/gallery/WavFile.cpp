/*
 * Writes a 44-byte RIFF/WAVE header for 16-bit stereo PCM, then the samples interleaved left,
 * right, little-endian.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace nyvel::gallery
{
namespace
{

// Writes the low byte first, the little-endian order that RIFF requires.
void put (std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put (static_cast<char> ((value >> (8 * i)) & 0xFFu));
}

} // namespace

bool writeWav16 (const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    // Only as many frames as the shorter channel holds are written.
    const auto frames = static_cast<std::uint32_t> (std::min (left.size(), right.size()));
    // Each frame is four bytes, two channels of two bytes. The RIFF size is 36 + data because it
    // excludes the first 8 bytes.
    const std::uint32_t dataBytes = frames * 4;
    out.write ("RIFF", 4);
    put (out, 36 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    put (out, 16, 4);
    put (out, 1, 2); // PCM
    put (out, 2, 2);
    put (out, static_cast<std::uint32_t> (sampleRate), 4);
    // The byte rate is the sample rate times the 4-byte block, so 32000 Hz gives 128000.
    put (out, static_cast<std::uint32_t> (sampleRate) * 4, 4);
    put (out, 4, 2);
    put (out, 16, 2);
    out.write ("data", 4);
    put (out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const float x : { left[i], right[i] })
        {
            // Samples are clamped to ±1 and scaled by 32767, so −1 gives −32767, never −32768.
            const auto sample = static_cast<std::int16_t> (std::lround (std::clamp (x, -1.0f, 1.0f) * 32767.0f));
            put (out, static_cast<std::uint16_t> (sample), 2);
        }
    // A stream that failed to open fails every write, so this one result also covers a path that
    // cannot be opened.
    return static_cast<bool> (out.flush());
}

} // namespace nyvel::gallery
