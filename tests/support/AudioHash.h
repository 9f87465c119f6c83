#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

namespace nyvel::test
{

// FNV-1a over the bits of every sample, channel after channel: equal hashes mean
// bit-identical audio.
inline std::uint64_t audioHash (std::initializer_list<std::span<const float>> channels)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto channel : channels)
        for (const float v : channel)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    return hash;
}

} // namespace nyvel::test
