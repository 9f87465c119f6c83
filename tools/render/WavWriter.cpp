/*
 * Writes a WAV file with stdio. open writes a header for zero frames, write appends interleaved
 * samples, and finish pads the data to an even length and rewrites the header with the final sizes
 * before closing. 24-bit samples are rounded and clipped; float samples keep their bits, with a
 * fact chunk holding the frame count. Failures report the C library's errno text.
 */
#include "render/WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace nyvel::render
{
namespace
{
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;

// Little-endian byte order, as RIFF requires.
void put16 (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back ((std::uint8_t) value);
    out.push_back ((std::uint8_t) (value >> 8));
}

void put32 (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16 (out, value & 0xffffu);
    put16 (out, value >> 16);
}

void putTag (std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert (out.end(), tag, tag + 4);
}

std::int32_t toPcm24 (float sample)
{
    if (! std::isfinite (sample))
        return sample > 0.0f ? 8388607 : (sample < 0.0f ? -8388608 : 0);
    // Scaled by 2^23: 1.0 gives 8388608, which is clamped to 8388607; -1.0 gives -8388608.
    const auto scaled = std::round ((double) sample * 8388608.0);
    return (std::int32_t) std::clamp (scaled, -8388608.0, 8388607.0);
}

std::string describeErrno()
{
    return std::strerror (errno);
}
} // namespace

WavWriter::~WavWriter()
{
    if (stream != nullptr)
        std::fclose (stream);
}

bool WavWriter::open (const std::filesystem::path& file, int channelCount, int rate, SampleFormat sampleFormat, std::string& error)
{
    name = file.string();
    channels = channelCount;
    sampleRate = rate;
    format = sampleFormat;
    frames = 0;
    stream = std::fopen (name.c_str(), "wb");
    if (stream == nullptr)
    {
        error = "cannot write " + name + ": " + describeErrno();
        return false;
    }
    if (! writeHeader())
    {
        error = "cannot write " + name + ": " + describeErrno();
        return false;
    }
    return true;
}

bool WavWriter::writeHeader()
{
    const bool isFloat = format == SampleFormat::float32;
    const auto frameBytes = (std::uint32_t) (channels * bytesPerSample());
    const auto dataBytes = (std::uint64_t) frames * frameBytes;
    // Chunk data must have an even length: mono 3-byte samples over 5 frames give 15 bytes, plus 1
    // pad byte.
    const auto pad = (std::uint32_t) (dataBytes & 1u);
    // Float headers are 14 bytes longer: a 2-byte extension size in the format chunk plus a
    // 12-byte fact chunk.
    const std::uint32_t headerBytes = isFloat ? 58 : 44;

    std::vector<std::uint8_t> header;
    putTag (header, "RIFF");
    // The RIFF size counts everything after its own 8 bytes.
    put32 (header, (std::uint32_t) (headerBytes - 8 + dataBytes + pad));
    putTag (header, "WAVE");
    putTag (header, "fmt ");
    put32 (header, isFloat ? 18 : 16);
    put16 (header, isFloat ? kFormatFloat : kFormatPcm);
    put16 (header, (std::uint32_t) channels);
    put32 (header, (std::uint32_t) sampleRate);
    put32 (header, (std::uint32_t) sampleRate * frameBytes);
    put16 (header, frameBytes);
    put16 (header, (std::uint32_t) bytesPerSample() * 8);
    if (isFloat)
    {
        put16 (header, 0);
        putTag (header, "fact");
        put32 (header, 4);
        put32 (header, (std::uint32_t) frames);
    }
    putTag (header, "data");
    put32 (header, (std::uint32_t) dataBytes);

    // Seeking to 0 lets finish rewrite the header in place; after open, the position rests at the
    // start of the data.
    return std::fseek (stream, 0, SEEK_SET) == 0
        && std::fwrite (header.data(), 1, header.size(), stream) == header.size();
}

bool WavWriter::write (const float* const* channelData, int count, std::string& error)
{
    const auto frameBytes = (std::uint64_t) channels * (std::uint64_t) bytesPerSample();
    const std::uint64_t maxDataBytes = std::numeric_limits<std::uint32_t>::max() - 64;
    // Checked before any byte is written, so the 32-bit sizes in the header stay valid; the
    // 64-byte margin covers the header and pad.
    if ((std::uint64_t) (frames + count) * frameBytes > maxDataBytes)
    {
        error = "the render is too long for a WAV file (over 4 GB)";
        return false;
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve ((std::size_t) count * frameBytes);
    for (int i = 0; i < count; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const float sample = channelData[ch][i];
            if (format == SampleFormat::float32)
            {
                std::uint32_t bits = 0;
                std::memcpy (&bits, &sample, sizeof (bits));
                put32 (bytes, bits);
            }
            else
            {
                // The cast keeps the two's-complement bits, so the low three bytes are the sample,
                // least significant first.
                const auto value = (std::uint32_t) toPcm24 (sample);
                bytes.push_back ((std::uint8_t) value);
                bytes.push_back ((std::uint8_t) (value >> 8));
                bytes.push_back ((std::uint8_t) (value >> 16));
            }
        }
    }

    if (std::fwrite (bytes.data(), 1, bytes.size(), stream) != bytes.size())
    {
        error = "cannot write " + name + ": " + describeErrno();
        return false;
    }
    frames += count;
    return true;
}

bool WavWriter::finish (std::string& error)
{
    const auto dataBytes = (std::uint64_t) frames * (std::uint64_t) (channels * bytesPerSample());
    bool ok = true;
    if (dataBytes & 1u)
        ok = std::fputc (0, stream) != EOF;
    ok = ok && writeHeader();
    // The file is closed even when padding or the header failed, and the pointer is cleared so the
    // destructor does not close it again.
    ok = (std::fclose (stream) == 0) && ok;
    stream = nullptr;
    if (! ok)
        error = "cannot write " + name + ": " + describeErrno();
    return ok;
}

} // namespace nyvel::render
