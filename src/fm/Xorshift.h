#pragma once

#include <cstdint>

namespace nyvel::fm
{

// The engine's one random step (13, 17, 5 xorshift on 32 bits), shared by the processor,
// the operators and the LFOs so that the same events always give the same samples.
inline std::uint32_t xorshiftStep (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Next value in [0, 1).
inline double xorshiftUnit (std::uint32_t& state) noexcept
{
    return static_cast<double> (xorshiftStep (state)) * (1.0 / 4294967296.0);
}

// Next value in [-1, 1).
inline double xorshiftBipolar (std::uint32_t& state) noexcept
{
    return xorshiftUnit (state) * 2.0 - 1.0;
}

} // namespace nyvel::fm
