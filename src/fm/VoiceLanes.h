#pragma once

#include "fm/InstructionSet.h"
#include "fm/LaneGroup.h"
#include "fm/Voice.h"

#include <vector>

namespace nyvel::fm
{

// An active voice that renders operator by operator (renderByOperator) with every sample's
// steps chunk-wide: no feedback, no "Drift" warp; and no steal fade, which may end it
// inside the chunk.
bool fitsLaneGroup (const Voice& voice) noexcept;

// Two fitting voices whose operators share modes, warps and routes.
bool shareLaneGroup (const Voice& a, const Voice& b) noexcept;

// Renders the active voices of one engine over one stretch of at most one chunk. Voices that
// fit a lane group (see LaneGroup) render their operators together, four at a time; the rest
// render on their own. Every voice gives the samples its own render gives, and the voices add
// into the buffers in their order, so the mix is the same to the bit.
class VoiceLanes
{
public:
    // Room for `voices` voices, taken here rather than on the audio thread.
    explicit VoiceLanes (int voices);

    void render (std::vector<Voice>& voices, float* left, float* right, int from, int to,
                 InstructionSet instructions) noexcept;

private:
    // Places each fitting voice in the first group it shares a shape with; true if any group
    // holds two or more.
    bool formGroups (std::vector<Voice>& voices) noexcept;

    std::vector<LaneGroup> groups;
    int groupCount = 0;
    std::vector<int> groupOf; // per voice: its group, or -1
    std::vector<int> laneOf;
};

} // namespace nyvel::fm
