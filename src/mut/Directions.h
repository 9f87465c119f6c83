#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::mut
{

// The sound axes a MUTATE click can be asked to move, in scoring order.
inline constexpr std::array<std::string_view, 5> kAxes { "bright", "move", "len", "aggr", "dirt" };

// One wish: +1 asks for more of the axis, -1 for less, 0 leaves it free. Only the sign counts;
// names outside kAxes are carried along and ignored.
struct Direction
{
    std::string axis;
    int direction = 0;
};

using Directions = std::vector<Direction>;

// Sign (-1, 0 or +1) of the first entry named `axis`; 0 when there is none.
int dirOf (const Directions& dirs, std::string_view axis);

// How many of the five axes have a non-zero direction.
int active (const Directions& dirs);

} // namespace nyvel::mut
