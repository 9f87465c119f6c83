#pragma once

#include "fm/InstructionSet.h"

#include <functional>
#include <string>
#include <vector>

namespace nyvel::veltrin::golden
{

// One reference render: what it plays, and a function that plays it on the current build with
// the given vector instructions and returns the stored windows (left then right, window after
// window).
struct GoldenCase
{
    std::string name;
    std::function<std::vector<float> (fm::InstructionSet)> render;
};

// Short held-and-released chords through the FM engine (the default patch, the strings patch at
// its default and extreme knobs, every layer-B preset) and through the two-layer engine, with
// oversampling on and off at 44.1, 48 and 96 kHz. The list and its order never depend on the
// build, so a file written by one build can be compared against another.
std::vector<GoldenCase> goldenCases();

} // namespace nyvel::veltrin::golden
