/*
 * Reads the direction list by axis name: dirOf reduces the first matching entry to its sign, and
 * active counts how many kAxes carry one.
 */
#include "mut/Directions.h"

#include <algorithm>

namespace nyvel::mut
{

int dirOf (const Directions& dirs, std::string_view axis)
{
    const auto entry = std::find_if (dirs.begin(), dirs.end(), [&] (const Direction& d) { return d.axis == axis; });
    if (entry == dirs.end())
        return 0;
    // 7 gives 1, −3 gives −1, 0 gives 0.
    return (entry->direction > 0) - (entry->direction < 0);
}

int active (const Directions& dirs)
{
    return (int) std::count_if (kAxes.begin(), kAxes.end(), [&] (std::string_view axis) { return dirOf (dirs, axis) != 0; });
}

} // namespace nyvel::mut
