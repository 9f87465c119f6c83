#pragma once

#include "fm/InstructionSet.h"
#include "fm/LaneGroup.h"
#include "fm/Voice.h"

#include <vector>

namespace nyvel::fm
{

// An active voice without a steal fade (which may end it inside the chunk), a sync or the
// "Drift" warp (whose samples wait on their own phases' wraps); rendering operator by
// operator, also without feedback, which makes each sample wait for the one before.
bool fitsLaneGroup (const Voice& voice) noexcept;

// Two fitting voices with the same rendering order whose operators share modes, warps and
// routes.
bool shareLaneGroup (const Voice& a, const Voice& b) noexcept;

// Renders the active voices of one engine over one stretch of at most one chunk. Voices that
// fit a lane group (see LaneGroup) render together, four at a time; the rest render on their
// own. Every voice gives the samples its own render gives, and the voices add
// into the buffers in their order, so the mix is the same to the bit.
class VoiceLanes
{
public:
    // Room for `voices` voices, taken here rather than on the audio thread.
    explicit VoiceLanes (int voices);

    // Whether voices go in groups on this instruction set: with AVX2 only. The baseline's
    // registers hold two lanes, and there its compiled lane code costs more than the voices'
    // own rendering.
    static bool runsOn (InstructionSet instructions) noexcept { return instructions == InstructionSet::Avx2; }

    // Only where `runsOn` holds.
    void render (std::vector<Voice>& voices, float* left, float* right, int from, int to) noexcept;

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
