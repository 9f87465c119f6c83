#include "veltrin/LightValues.h"

#include "veltrin/Macros.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nyvel::veltrin
{

// Maps macro values to the light targets with fixed linear and quadratic curves; every input goes
// through mv, so each is clamped to 0 … 1.
LightValues lightValues (std::span<const float> values)
{
    // The "b_pitch" choices in semitones: two octaves and one octave down, unchanged, fifth, octave up.
    static constexpr std::array<int, 5> kShifts { -24, -12, 0, 7, 12 };

    const double ensemble = mv (values, "ensemble");
    const double space = mv (values, "space");
    const double volume = mv (values, "volume");
    // For example, b_pitch 0.5 gives lround(2.0) = 2, which is 0 semitones, and 0.375 gives
    // lround(1.5) = 2 because halves round away from zero.
    const long shift = std::clamp (std::lround (mv (values, "b_pitch") * 4.0), 0L, 4L);

    LightValues light;
    light.tone = mv (values, "tone");
    light.ensembleMix = ensemble;
    light.ensembleDepth = 0.8 * ensemble + 0.6;
    light.spaceMix = 0.6 * space;
    light.spaceSize = 0.7 * space + 0.3;
    // At the default volume of 0.7 this is 2 × 0.49 = 0.98.
    light.outGain = 2.0 * volume * volume;
    light.transposeB = kShifts[static_cast<size_t> (shift)];
    light.mix = mv (values, "mix");
    return light;
}

} // namespace nyvel::veltrin
