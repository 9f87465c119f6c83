#pragma once

#include <span>

namespace nyvel::veltrin
{

// Targets of the knobs that act on the running engine without a new patch.
struct LightValues
{
    double tone = 0.0;          // body tone target, 0 … 1
    double ensembleMix = 0.0;   // ensemble wet target
    double ensembleDepth = 0.0; // ensemble depth target
    double spaceMix = 0.0;      // first argument of Space::set
    double spaceSize = 0.0;     // second argument of Space::set
    double outGain = 0.0;       // output drive target
    int transposeB = 0;         // semitones added to every layer-B note
    double mix = 0.0;           // layer mix target: 0 = A only, 1 = B only
};

// The light targets for a list of macro values (table order). Never allocates: audio thread.
LightValues lightValues (std::span<const float> values);

} // namespace nyvel::veltrin
