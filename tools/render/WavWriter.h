#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace nyvel::render
{

enum class SampleFormat
{
    pcm24,    // 24-bit integer, rounded, clipped to full scale
    float32   // 32-bit IEEE float, written unchanged
};

// Streams audio into a WAV file and fills in the sizes when finished, so that long renders
// never sit in memory.
class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();

    WavWriter (const WavWriter&) = delete;
    WavWriter& operator= (const WavWriter&) = delete;

    bool open (const std::filesystem::path& file, int channels, int sampleRate, SampleFormat format, std::string& error);

    // `count` samples of every channel.
    bool write (const float* const* channelData, int count, std::string& error);

    // Writes the final sizes and closes the file.
    bool finish (std::string& error);

    std::int64_t framesWritten() const { return frames; }

private:
    bool writeHeader();
    int bytesPerSample() const { return format == SampleFormat::pcm24 ? 3 : 4; }

    std::FILE* stream = nullptr;
    int channels = 0;
    int sampleRate = 0;
    SampleFormat format = SampleFormat::pcm24;
    std::int64_t frames = 0;
    std::string name;
};

} // namespace nyvel::render
