#pragma once

#include "fm/Voice.h"

#include <array>

namespace nyvel::fm
{

// Up to four voices whose operators render one chunk together, one voice per lane. They
// share their rendering order (operator by operator, or sample by sample), their operators'
// modes, warps and routes; none syncs or has the "Drift" warp, and those rendering operator by
// operator have no feedback. Everything else may differ from lane to lane.
struct LaneGroup
{
    static constexpr int width = 4;

    int count = 0;
    std::array<Voice*, width> voices {};
    std::array<Voice::OpLevels, width> levels {}; // each voice's envelopeLevels
    // The voices' mixed samples, sample by sample: xL[j][l] is lane l's sample j.
    std::array<std::array<double, width>, Voice::renderChunk> xL {};
    std::array<std::array<double, width>, Voice::renderChunk> xR {};
    bool finished = false; // xL and xR hold finished samples, ready for the mix
};

// The operators of the group's voices over n samples (at most one chunk), as each voice's own
// renderByOperator or renderInterleaved computes them: the voices' operator states and
// matrices move on, and each voice's mixed samples land in xL and xR. AVX2 only, where
// widestInstructionSet() allows it.
void renderLaneGroupByOperator (LaneGroup& group, int n) noexcept;
void renderLaneGroupInterleaved (LaneGroup& group, int n) noexcept;

// Whether the group's voices share a filter type, as finishLaneGroup needs.
bool finishesInLanes (const LaneGroup& group) noexcept;

// Voice::finishSamples up to the mix in every lane: drive, filter, amplitude, pan and peaks of
// the mixed samples. xL and xR then hold each voice's finished samples, which the caller adds
// to the buffers in voice order. Not for voices with a steal fade; AVX2 only.
void finishLaneGroup (LaneGroup& group, int n) noexcept;

// Lane l's n finished samples added into the buffers, each sum rounded to float as a voice's
// own finish adds them. AVX2 only.
void addLaneToMix (const LaneGroup& group, int l, float* left, float* right, int n) noexcept;

} // namespace nyvel::fm
