#pragma once

#include "fm/InstructionSet.h"
#include "fm/Voice.h"

#include <array>

namespace nyvel::fm
{

// Up to four voices whose operators render one chunk together, one voice per lane. They
// render operator by operator, have no feedback and no "Drift" warp, and share their
// operators' modes, warps and routes; everything else may differ from lane to lane.
struct LaneGroup
{
    static constexpr int width = 4;

    int count = 0;
    std::array<Voice*, width> voices {};
    std::array<Voice::OpLevels, width> levels {}; // each voice's envelopeLevels
    std::array<std::array<double, Voice::renderChunk>, width> xL {};
    std::array<std::array<double, Voice::renderChunk>, width> xR {};
};

// The operators of the group's voices over n samples (at most one chunk), as each voice's own
// operator-by-operator rendering computes them: the voices' operator states and matrices move
// on, and each voice's mixed samples land in xL and xR.
void renderLaneGroup (LaneGroup& group, int n, InstructionSet instructions) noexcept;

} // namespace nyvel::fm
