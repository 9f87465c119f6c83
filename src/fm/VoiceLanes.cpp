/*
 * Renders one engine's active voices, grouping those of the same shape into lanes. formGroups
 * rebuilds groupOf and laneOf on every call. Each group with two or more voices then gets its
 * envelope levels and renders as one. A last pass walks the voices in index order: each either
 * renders alone, adds its lane's finished result, or finishes its own lane's samples, so the
 * buffers receive every voice in the same order as unlaned rendering.
 */
#include "fm/VoiceLanes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace nyvel::fm
{
bool fitsLaneGroup (const Voice& voice) noexcept
{
    if (! voice.active || voice.isFading())
        return false;
    for (std::size_t c = 0; c < voice.ops.size(); ++c)
    {
        const Op& op = voice.ops[c];
        // Feedback excludes a voice only when it renders operator by operator; interleaved voices
        // may keep it.
        if (op.syncSource >= 0 || op.warpType == driftWarp || (voice.operatorMajor && voice.feedsBack (c)))
            return false;
    }
    return true;
}

bool shareLaneGroup (const Voice& a, const Voice& b) noexcept
{
    if (a.operatorMajor != b.operatorMajor)
        return false;
    for (std::size_t c = 0; c < a.ops.size(); ++c)
    {
        const Op& p = a.ops[c];
        const Op& q = b.ops[c];
        // Modulator lists must match in order: the same set listed in a different order does not
        // match.
        if (p.mode != q.mode || p.warpType != q.warpType || p.pmAfterWarp != q.pmAfterWarp)
            return false;
        const int count = a.modulatorCount[c];
        if (count != b.modulatorCount[c])
            return false;
        for (std::size_t i = 0; i < static_cast<std::size_t> (count); ++i)
            if (a.modulators[c][i] != b.modulators[c][i])
                return false;
    }
    return true;
}

// Sized so each voice could sit in its own group, so grouping never allocates.
VoiceLanes::VoiceLanes (int voices)
    : groups (static_cast<std::size_t> (voices)),
      groupOf (static_cast<std::size_t> (voices), -1),
      laneOf (static_cast<std::size_t> (voices), 0)
{
}

bool VoiceLanes::formGroups (std::vector<Voice>& voices) noexcept
{
    groupCount = 0;
    bool paired = false;
    // A voice at or beyond the constructed capacity is never grouped and renders alone.
    const std::size_t count = std::min (voices.size(), groups.size());
    for (std::size_t k = 0; k < count; ++k)
    {
        groupOf[k] = -1;
        Voice& voice = voices[k];
        if (! fitsLaneGroup (voice))
            continue;

        int g = 0;
        // First fit, compared only against the group's first voice; a full group is passed over,
        // so the next matching voice opens another.
        while (g < groupCount)
        {
            const LaneGroup& group = groups[static_cast<std::size_t> (g)];
            if (group.count < LaneGroup::width && shareLaneGroup (*group.voices[0], voice))
                break;
            ++g;
        }
        LaneGroup& group = groups[static_cast<std::size_t> (g)];
        if (g == groupCount)
        {
            group.count = 0;
            ++groupCount;
        }
        groupOf[k] = g;
        laneOf[k] = group.count;
        group.voices[static_cast<std::size_t> (group.count)] = &voice;
        ++group.count;
        // Becomes true once any group takes its second voice; without that, lanes gain nothing.
        paired = paired || group.count > 1;
    }
    return paired;
}

void VoiceLanes::render (std::vector<Voice>& voices, float* left, float* right, int from, int to) noexcept
{
    const int n = to - from;
    // Lanes need a non-empty stretch of at most one chunk and at least one pair; otherwise every
    // active voice renders alone.
    const bool lanes = n >= 1 && n <= Voice::renderChunk && formGroups (voices);
    if (! lanes)
    {
        for (auto& voice : voices)
            if (voice.active)
                voice.render (left, right, from, to);
        return;
    }

    for (int g = 0; g < groupCount; ++g)
    {
        LaneGroup& group = groups[static_cast<std::size_t> (g)];
        // A one-voice group is left to that voice's own render in the pass below.
        if (group.count < 2)
            continue;
        for (int l = 0; l < group.count; ++l)
            group.voices[static_cast<std::size_t> (l)]->envelopeLevels (n, group.levels[static_cast<std::size_t> (l)]);
        if (group.voices[0]->operatorMajor)
            renderLaneGroupByOperator (group, n);
        else
            renderLaneGroupInterleaved (group, n);
        group.finished = finishesInLanes (group);
        if (group.finished)
            finishLaneGroup (group, n);
    }

    // Index order keeps the additions into the buffers in the same sequence as unlaned rendering.
    for (std::size_t k = 0; k < voices.size(); ++k)
    {
        Voice& voice = voices[k];
        if (! voice.active)
            continue;
        const int g = k < groupOf.size() ? groupOf[k] : -1;
        const LaneGroup* group = g >= 0 ? &groups[static_cast<std::size_t> (g)] : nullptr;
        if (group == nullptr || group->count < 2)
        {
            voice.render (left, right, from, to);
            continue;
        }
        if (group->finished)
        {
            addLaneToMix (*group, laneOf[k], left + from, right + from, n);
        }
        else
        {
            const auto l = static_cast<std::size_t> (laneOf[k]);
            // The group stores samples by sample and then lane; here one lane is gathered into
            // contiguous arrays for finishSamples.
            std::array<double, Voice::renderChunk> xL;
            std::array<double, Voice::renderChunk> xR;
            for (std::size_t j = 0; j < static_cast<std::size_t> (n); ++j)
            {
                xL[j] = group->xL[j][l];
                xR[j] = group->xR[j][l];
            }
            // As in Voice::render, a false return sends the voice to idle and skips finishRender.
            if (! voice.finishSamples (left, right, from, n, xL.data(), xR.data()))
            {
                voice.toIdle();
                continue;
            }
        }
        voice.finishRender (n);
    }
}

} // namespace nyvel::fm
