#pragma once

#include "patch/Patch.h"

#include <atomic>

namespace nyvel::veltrin
{

// A layer-B preset ready to play: the patch and the gain that brings it to the common level.
struct LayerB
{
    fm::Patch patch = fm::defaultPatch();
    double gain = 1.0;
};

// Loudness of a patch: the largest 0.1 s RMS of a held C major chord (keys 48, 55, 60, 64,
// velocity 100) over 2.5 s rendered at 32 kHz; 0 for a patch that never sounds. Renders
// offline, so it belongs on a worker thread, never on the audio thread. A raised `stop` ends the
// render at the next block; the result is then meaningless and to be discarded.
double measureFmLevel (const fm::Patch& patch, const std::atomic<bool>* stop = nullptr);

// The patch, normalised, with the gain that brings its loudness to 0.3, kept within 0.25 … 8 so
// that no preset is boosted from near silence or cut to nothing. A patch that never sounds
// keeps gain 1. `stop` as for measureFmLevel.
LayerB levelled (const fm::Patch& patch, const std::atomic<bool>* stop = nullptr);

} // namespace nyvel::veltrin
