#pragma once

#include <algorithm>
#include <cmath>

// What every layer effect does with values it cannot trust: host rates, knob values, samples.
namespace nyvel::veltrin::guards
{

// Every rate a host may run at; anything else (NaN, zero, negative, absurd) is taken to the
// nearest of them, so filters stay stable below Nyquist and delay lines have a length.
inline double hostRate (double sampleRate) noexcept
{
    return std::isnan (sampleRate) ? 48000.0 : std::clamp (sampleRate, 8000.0, 768000.0);
}

// A knob value in 0 … 1; NaN reads 0.
inline double unit (double x) noexcept
{
    return x >= 0.0 ? std::min (x, 1.0) : 0.0;
}

// A NaN or absurd sample would stay in filter and delay states for good.
inline double safeSample (float x) noexcept
{
    constexpr double limit = 1.0e6;
    return std::isnan (x) ? 0.0 : std::clamp ((double) x, -limit, limit);
}

} // namespace nyvel::veltrin::guards
