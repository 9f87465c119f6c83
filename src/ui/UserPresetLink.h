#pragma once

#include "plugin/VeltrinProcessor.h"
#include "ui/UserPresetBar.h"

// Joins a preset bar to the processor: presets store layer B's mutated patch and give it back to
// the layer-B worker, and older files are read as this version reads them.
void linkUserPresets (UserPresetBar& bar, VeltrinProcessor& processor);
