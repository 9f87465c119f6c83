/*
 * Stores golden renders in a binary file, reads them back and measures how far a new render strays
 * from one. The file holds the magic text without its terminating zero and a case count. Each case
 * follows as a name length, the name bytes, a sample count and the raw floats, with counts as
 * 32-bit values in the machine's own byte order. The reader returns an empty set on any mismatch
 * or short read, so a partial file is never used.
 */
#include "GoldenFile.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

namespace nyvel::veltrin::golden
{
namespace
{
constexpr char kMagic[] = "NYVELGOLD1";
// This cap is 16777216 samples; with the 1024-byte name limit it stops a corrupt length from
// causing a huge allocation.
constexpr std::uint32_t kMostSamples = 1u << 24;

template <typename T>
void put (std::ofstream& out, const T& value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof value);
}

template <typename T>
bool get (std::ifstream& in, T& value)
{
    return static_cast<bool> (in.read (reinterpret_cast<char*> (&value), sizeof value));
}
} // namespace

bool writeGoldenSet (const std::filesystem::path& file, const GoldenSet& set)
{
    // If the file cannot be opened, every later write does nothing and the final stream check
    // returns false.
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (kMagic, sizeof kMagic - 1);
    put (out, static_cast<std::uint32_t> (set.size()));
    for (const auto& [name, samples] : set)
    {
        put (out, static_cast<std::uint32_t> (name.size()));
        out.write (name.data(), static_cast<std::streamsize> (name.size()));
        put (out, static_cast<std::uint32_t> (samples.size()));
        out.write (reinterpret_cast<const char*> (samples.data()), static_cast<std::streamsize> (samples.size() * sizeof (float)));
    }
    return static_cast<bool> (out);
}

GoldenSet readGoldenSet (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::string magic (sizeof kMagic - 1, '\0');
    std::uint32_t count = 0;
    // A wrong magic text, or a file too short to hold the count, gives an empty set.
    if (! in.read (magic.data(), static_cast<std::streamsize> (magic.size())) || magic != kMagic || ! get (in, count))
        return {};

    GoldenSet set;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        std::uint32_t nameLength = 0;
        if (! get (in, nameLength) || nameLength > 1024)
            return {};
        std::string name (nameLength, '\0');
        std::uint32_t sampleCount = 0;
        if (! in.read (name.data(), nameLength) || ! get (in, sampleCount) || sampleCount > kMostSamples)
            return {};
        std::vector<float> samples (sampleCount);
        if (! in.read (reinterpret_cast<char*> (samples.data()), static_cast<std::streamsize> (sampleCount * sizeof (float))))
            return {};
        set.emplace (std::move (name), std::move (samples));
    }
    return set;
}

// Returns the energy of the difference relative to the energy of the expected render, in dB. An
// error 1% of the signal energy gives -20 dB.
double differenceDb (const std::vector<float>& expected, const std::vector<float>& actual)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // A different length counts as the largest possible difference.
    if (expected.size() != actual.size())
        return infinity;
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const double e = expected[i];
        const double d = static_cast<double> (actual[i]) - e;
        signal += e * e;
        error += d * d;
    }
    // A NaN or infinite sample in either render makes error non-finite, which is reported as
    // +infinity.
    if (! std::isfinite (error))
        return infinity;
    // Identical renders give -infinity, even when both are silent.
    if (error == 0.0)
        return -infinity;
    // Any difference from a silent expected render has no ratio, so it counts as +infinity.
    if (signal == 0.0)
        return infinity;
    return 10.0 * std::log10 (error / signal);
}

} // namespace nyvel::veltrin::golden
