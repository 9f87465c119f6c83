#pragma once

#include "patch/Patch.h"

#include <array>
#include <span>

namespace nyvel::veltrin
{

// Layer-B attack, decay, sustain and release knobs, 0 … 1; 0.5 leaves the preset as it is.
using ShapeKnobs = std::array<double, 4>;

// The four layer-B knobs ("b_attack", "b_decay", "b_sustain", "b_release") from macro values.
ShapeKnobs readShapeKnobs (std::span<const float> values);

// A copy of a layer-B preset with the key mode (0 mono, 1 uni, 2 poly) and the four knobs
// applied. The result is normalised whatever the input; a NaN knob acts as the centre,
// other knobs are clamped to 0 … 1, and a key mode outside 0 … 2 to that range.
fm::Patch shapeB (const fm::Patch& patch, const ShapeKnobs& shape, int keyMode);

} // namespace nyvel::veltrin
