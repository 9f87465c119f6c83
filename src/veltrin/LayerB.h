#pragma once

#include "patch/Patch.h"

namespace nyvel::veltrin
{

// A layer-B preset ready to play: the patch and the gain that brings it to the common level.
struct LayerB
{
    fm::Patch patch = fm::defaultPatch();
    double gain = 1.0;
};

} // namespace nyvel::veltrin
