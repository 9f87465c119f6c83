#pragma once

#include "patch/Patch.h"

#include <span>

namespace nyvel::veltrin
{

// The layer-A strings patch for a list of macro values (table order of macros()). Always
// returns a normalised patch; missing, out-of-range or NaN knobs read as mv() reads them.
fm::Patch buildPatch (std::span<const float> values);

} // namespace nyvel::veltrin
