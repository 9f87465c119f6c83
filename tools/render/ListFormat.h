#pragma once

#include "render/ParameterMatch.h"

#include <string>
#include <vector>

namespace nyvel::render
{

// The --list text: one line per parameter with identifier, name, range and current value; long
// choice lists continue, numbered, on the lines below.
std::string formatParameterList (const std::vector<ParameterInfo>& parameters);

} // namespace nyvel::render
