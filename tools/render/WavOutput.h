#pragma once

#include "render/SampleFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace nyvel::render
{

// Streams audio into a WAV file through JUCE's writer, so that long renders never sit in memory
// (past 4 GB the writer switches to RF64 on its own).
class WavOutput
{
public:
    bool open (const std::filesystem::path& file, int channels, int sampleRate, SampleFormat format, std::string& error);

    // `count` samples of every channel.
    bool write (const float* const* channelData, int count, std::string& error);

    // Writes the final sizes and closes the file.
    bool finish (std::string& error);

    std::int64_t framesWritten() const { return frames; }

private:
    std::string name;
    int channels = 0;
    std::int64_t frames = 0;
    // The writer owns the stream; the stream alone knows why a write failed.
    juce::FileOutputStream* stream = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

} // namespace nyvel::render
