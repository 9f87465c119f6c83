#pragma once

#include <cstdint>
#include <vector>

namespace nyvel::test
{

// Reproducible values in -0.5 … 0.5 from a plain linear congruential generator, independent
// of every generator under test.
inline std::vector<double> testSignal (std::size_t n, std::uint32_t seed)
{
    std::vector<double> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (double) (seed >> 8) / (double) (1u << 24) - 0.5;
    }
    return v;
}

} // namespace nyvel::test
