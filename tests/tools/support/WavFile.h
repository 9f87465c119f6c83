#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nyvel::test
{

// A WAV file read back for checking: integer PCM (16, 24, 32 bits) or 32-bit float, any channels.
struct WavFile
{
    int formatTag = 0;        // 1 PCM, 3 float (WAVE_FORMAT_EXTENSIBLE resolved to its sub-format)
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t riffSize = 0;
    std::vector<std::vector<float>> samples;  // per channel, scaled to ±1

    std::size_t frames() const { return samples.empty() ? 0 : samples.front().size(); }
    float peak() const;
    // Sum of all channels, for onset detection.
    std::vector<float> mixdown() const;
};

bool readWavFile (const std::filesystem::path& path, WavFile& wav, std::string& error);

std::vector<std::uint8_t> readBytes (const std::filesystem::path& path);

} // namespace nyvel::test
