/*
 * Reads WAV files back for test checks. readWavFile walks the RIFF chunks from offset 12 and
 * records the fmt fields. On the first data chunk it decodes every frame into per-channel floats
 * and returns at once, so chunks after it are never read. peak and mixdown work on those decoded
 * samples.
 */
#include "support/WavFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nyvel::test
{
namespace
{
// Reads 1 to 4 bytes as little-endian. The last byte is shifted in first, so the bytes 0x34 0x12
// give 0x1234.
std::uint32_t le (const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}
} // namespace

std::vector<std::uint8_t> readBytes (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

float WavFile::peak() const
{
    // Starts at 0, so a file without samples has peak 0.
    float result = 0.0f;
    for (const auto& channel : samples)
        for (float s : channel)
            result = std::fmax (result, std::fabs (s));
    return result;
}

std::vector<float> WavFile::mixdown() const
{
    // Sums the channels rather than averaging them, so two full-scale channels can reach 2. It
    // relies on every channel having frames() samples, as readWavFile makes them.
    std::vector<float> mono (frames(), 0.0f);
    for (const auto& channel : samples)
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] += channel[i];
    return mono;
}

bool readWavFile (const std::filesystem::path& path, WavFile& wav, std::string& error)
{
    const auto bytes = readBytes (path);
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file";
        return false;
    }
    // Resets every field, so nothing from an earlier read survives.
    wav = {};
    wav.riffSize = le (bytes.data() + 4, 4);

    bool haveFormat = false;
    // Each chunk is a 4-byte tag, then a 4-byte little-endian size, then the body.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + pos;
        const auto size = le (chunk + 4, 4);
        const auto body = pos + 8;
        if (body + size > bytes.size())
        {
            error = "chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            wav.formatTag = (int) le (chunk + 8, 2);
            wav.channels = (int) le (chunk + 10, 2);
            wav.sampleRate = (int) le (chunk + 12, 4);
            wav.bitsPerSample = (int) le (chunk + 22, 2);
            // In WAVE_FORMAT_EXTENSIBLE (0xFFFE), the real format code is the first two bytes of
            // the sub-format GUID at body offset 24, which is chunk + 32.
            if (wav.formatTag == 0xfffe && size >= 40)
                wav.formatTag = (int) le (chunk + 32, 2);
            haveFormat = true;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // fmt must come before data, and the sample width must be a whole, nonzero number of
            // bytes.
            if (! haveFormat || wav.channels < 1 || wav.bitsPerSample % 8 != 0 || wav.bitsPerSample == 0)
            {
                error = "data before a usable fmt chunk";
                return false;
            }
            const int width = wav.bitsPerSample / 8;
            // Trailing bytes that do not fill a whole frame are ignored. For example, 16-bit
            // stereo has 4-byte frames, so 10 bytes give 2 frames.
            const auto frames = size / (std::uint32_t) (width * wav.channels);
            wav.samples.assign ((std::size_t) wav.channels, std::vector<float> (frames));
            for (std::uint32_t f = 0; f < frames; ++f)
            {
                for (int ch = 0; ch < wav.channels; ++ch)
                {
                    const auto* p = bytes.data() + body + ((std::size_t) f * wav.channels + ch) * width;
                    float value = 0.0f;
                    // Float is read only at 32 bits. Any other float width falls through to the
                    // unsupported error.
                    if (wav.formatTag == 3 && width == 4)
                    {
                        const auto bits = le (p, 4);
                        std::memcpy (&value, &bits, 4);
                    }
                    else if (wav.formatTag == 1)
                    {
                        const auto raw = le (p, width);
                        // Shifting the value up to bit 31 and arithmetically back sign-extends it:
                        // 24-bit 0xFFFFFF becomes -1. Dividing by 2^(bits-1) scales it, so 16-bit
                        // 0x8000 gives -32768 / 32768 = -1.0.
                        const int shift = 32 - 8 * width;
                        const auto signedValue = (std::int32_t) (raw << shift) >> shift;
                        value = (float) ((double) signedValue / std::ldexp (1.0, 8 * width - 1));
                    }
                    else
                    {
                        error = "unsupported sample format";
                        return false;
                    }
                    wav.samples[(std::size_t) ch][f] = value;
                }
            }
            return true;
        }
        // A chunk with an odd size is followed by one pad byte, which is skipped.
        pos = body + size + (size & 1u);
    }
    error = "no data chunk";
    return false;
}

} // namespace nyvel::test
