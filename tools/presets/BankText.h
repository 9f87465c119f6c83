#pragma once

#include "Recipes.h"

#include <string>
#include <vector>

namespace nyvel::presets
{

// The JSON text of one embedded bank: an array holding, in design order, one entry per preset
// of that bank, each on its own line so that a change to one preset is a one-line difference.
// Patches are written whole by the program's own patch writer, so the bank holds exactly what
// the program reads back.
std::string bankText (const std::vector<DesignedPreset>& presets, BankFile file);

} // namespace nyvel::presets
