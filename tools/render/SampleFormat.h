#pragma once

namespace nyvel::render
{

// How the rendered samples are stored in the WAV file.
enum class SampleFormat
{
    pcm24,    // 24-bit integer, clipped to full scale
    float32   // 32-bit IEEE float, written unchanged
};

constexpr int bitsPerSample (SampleFormat format)
{
    return format == SampleFormat::pcm24 ? 24 : 32;
}

} // namespace nyvel::render
