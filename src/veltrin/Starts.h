#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nyvel::veltrin
{

// A starting point: knob settings for one kind of layer-A sound. Continuous macros hold their
// normalised value, choice macros their choice index; macros not listed are left as they are.
struct Start
{
    std::string name;
    std::vector<std::pair<std::string, float>> values;
};

// STRINGS, PAD, GLASS, CELLO. Built once, never changed.
const std::vector<Start>& starts();

} // namespace nyvel::veltrin
