#pragma once

#include "patch/ParamSpec.h"
#include "patch/Patch.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::mut::test
{

constexpr double kRate = 32000.0;
constexpr int kNoteStart = 1600;      // 0.05 s
constexpr int kRenderLength = 41600;  // 1.3 s

// The value of a numeric field by path; throws for an unknown path so a typo fails loudly.
inline double field (const fm::Patch& patch, std::string_view path)
{
    const int row = fm::specIndex (path);
    if (row < 0)
        throw std::invalid_argument (std::string (path));
    return patch.values.at ((std::size_t) fm::spec()[(std::size_t) row].index);
}

inline void setField (fm::Patch& patch, std::string_view path, double x)
{
    if (! fm::setPath (patch, path, x))
        throw std::invalid_argument (std::string (path));
}

// A render-shaped signal: silence before the note start, then shape(t) with t in seconds
// from the note start.
inline std::vector<float> noteSignal (const std::function<double (double)>& shape, int length = kRenderLength)
{
    std::vector<float> x ((std::size_t) length, 0.0f);
    for (int i = kNoteStart; i < length; ++i)
        x[(std::size_t) i] = (float) shape ((i - kNoteStart) / kRate);
    return x;
}

inline double sine (double hz, double t)
{
    return std::sin (2.0 * M_PI * hz * t);
}

} // namespace nyvel::mut::test
