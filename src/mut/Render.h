#pragma once

#include "patch/Patch.h"

#include <array>
#include <atomic>
#include <vector>

namespace nyvel::mut
{

struct Cfg
{
    // The MIDI notes every candidate is judged at.
    static constexpr std::array<int, 3> judgeNotes { 36, 48, 72 };
    // Sample rate of the offline renders.
    static constexpr double renderRate = 32000.0;
};

// Renders each patch as one held note (on at 0.05 s, off at 0.75 s, 1.3 s in all, velocity 100)
// on a fresh engine and returns the mid signal of each, in order; side signals are appended to
// `sides` when given. A raised `stop` ends the work early: the result is then shorter than
// `patches` and is to be discarded.
std::vector<std::vector<float>> renderFm (const std::vector<fm::Patch>& patches, double note,
                                          std::vector<std::vector<float>>* sides = nullptr,
                                          const std::atomic<bool>* stop = nullptr);

} // namespace nyvel::mut
