#pragma once

#include "patch/ParamSpec.h"
#include "patch/Patch.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nyvel::veltrin::test
{

// The value of a numeric field by path; NaN for an unknown path, so a typo fails loudly.
inline double field (const fm::Patch& patch, std::string_view path)
{
    const int row = fm::specIndex (path);
    if (row < 0)
        return std::nan ("");
    return patch.values.at (static_cast<size_t> (fm::spec()[static_cast<size_t> (row)].index));
}

inline void setField (fm::Patch& patch, std::string_view path, double x)
{
    if (! fm::setPath (patch, path, x))
        throw std::invalid_argument (std::string (path));
}

// Empty when every numeric value already obeys its row's kind and range, else the first offender.
inline std::string firstUnnormalised (const fm::Patch& patch)
{
    if (static_cast<int> (patch.values.size()) != fm::numCount())
        return "values has " + std::to_string (patch.values.size()) + " entries";
    for (const auto& row : fm::spec())
    {
        if (row.kind == fm::String)
            continue;
        const double v = patch.values[static_cast<size_t> (row.index)];
        if (! (fm::coerce (row, v) == v))
            return row.path + " = " + std::to_string (v);
    }
    return {};
}

} // namespace nyvel::veltrin::test
