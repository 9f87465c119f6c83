#pragma once

#include "fm/LaneGroup.h"
#include "fm/OperatorPhase.h"
#include "fm/OperatorWave.h"

#include <array>
#include <cstring>

// The lane groups' vector pieces. Every function here is inlined into renderers compiled once
// per instruction set, so one source gives both; nothing here may be called on its own.
namespace nyvel::fm::lanes
{

constexpr int width = LaneGroup::width;
constexpr int chunk = Voice::renderChunk;

// One value per voice. Written with the compiler's vector types so one source serves both
// instruction sets: a single register with AVX2, two with the baseline. They go by reference:
// by value their layout would differ between the sets.
using Lanes = double __attribute__ ((vector_size (width * sizeof (double))));
using LaneMask = long long __attribute__ ((vector_size (width * sizeof (long long))));
using LaneIndex = int __attribute__ ((vector_size (width * sizeof (int))));
using Taps = float __attribute__ ((vector_size (width * sizeof (float))));
using Chunk = std::array<Lanes, chunk>;
using Frames = std::array<const float*, width>;

[[gnu::always_inline]] inline bool anyLane (const LaneMask& m) noexcept
{
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

[[gnu::always_inline]] inline bool everyLane (const LaneMask& m) noexcept
{
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

// readFrame in every lane, lane l reading frame[l], for positions inside ±1e9: the same steps
// in the same order. AVX2 has readLanesAvx2, which converts and transposes in fewer steps.
[[gnu::always_inline]] inline void readLanes (const Frames& frame, const LaneIndex& mask, const Lanes& x, Lanes& value) noexcept
{
    const LaneIndex truncated = __builtin_convertvector (x, LaneIndex);
    const Lanes truncatedD = __builtin_convertvector (truncated, Lanes);
    // Truncation went up for negative positions with a fraction: one less is the floor.
    const Lanes floorD = truncatedD > x ? truncatedD - 1.0 : truncatedD;
    const Lanes f = x - floorD;
    const LaneIndex index = __builtin_convertvector (floorD, LaneIndex) & mask;

    Taps t0, t1, t2, t3;
    std::memcpy (&t0, frame[0] + index[0], sizeof (Taps));
    std::memcpy (&t1, frame[1] + index[1], sizeof (Taps));
    std::memcpy (&t2, frame[2] + index[2], sizeof (Taps));
    std::memcpy (&t3, frame[3] + index[3], sizeof (Taps));
    const Taps low01 = __builtin_shufflevector (t0, t1, 0, 4, 1, 5);
    const Taps low23 = __builtin_shufflevector (t2, t3, 0, 4, 1, 5);
    const Taps high01 = __builtin_shufflevector (t0, t1, 2, 6, 3, 7);
    const Taps high23 = __builtin_shufflevector (t2, t3, 2, 6, 3, 7);
    const Lanes y0 = __builtin_convertvector (__builtin_shufflevector (low01, low23, 0, 1, 4, 5), Lanes);
    const Lanes y1 = __builtin_convertvector (__builtin_shufflevector (low01, low23, 2, 3, 6, 7), Lanes);
    const Lanes y2 = __builtin_convertvector (__builtin_shufflevector (high01, high23, 0, 1, 4, 5), Lanes);
    const Lanes y3 = __builtin_convertvector (__builtin_shufflevector (high01, high23, 2, 3, 6, 7), Lanes);

    const Lanes c1 = 0.5 * (y2 - y0);
    const Lanes c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const Lanes c3 = 0.5 * (3.0 * (y1 - y2) + y3 - y0);
    value = (y1 + c1 * f) + (f * f) * (c2 + c3 * f);
}

// fmOpValue's position in the table for a warped operator, with the warp's gain.
[[gnu::always_inline]] inline double warpedPosition (const Op& op, double size, double phase, double pm, double& gain) noexcept
{
    gain = 1.0;
    if (op.pmAfterWarp)
        return size * wrapPhase (pm + fmWarp (op.warpType, phase, op.warpAmount, op, gain));
    return size * fmWarp (op.warpType, wrapPhase (phase + pm), op.warpAmount, op, gain);
}

// Where each lane's operator reads its wave.
struct Tables
{
    Lanes size;
    Lanes morphFraction;
    Frames frameA;
    Frames frameB;
    std::array<int, width> mask; // size − 1
    LaneIndex maskLanes;
    LaneMask morphing;
    bool anyMorphing;
};

// The group's voices lane by lane; lanes past the count are silent stand-ins that read the
// first voice's tables and never wrap.
struct GroupLanes
{
    explicit GroupLanes (LaneGroup& g) noexcept : group (g) {}

    LaneGroup& group;

    [[gnu::always_inline]] bool used (int l) const noexcept { return l < group.count; }
    [[gnu::always_inline]] Voice& voice (int l) const noexcept { return *group.voices[static_cast<std::size_t> (used (l) ? l : 0)]; }
    [[gnu::always_inline]] Op& op (int l, int c) const noexcept { return voice (l).ops[static_cast<std::size_t> (c)]; }

    // An operator field of every used lane; 0 in the others.
    template <typename Field>
    [[gnu::always_inline]] void gather (int c, Field field, Lanes& out) const noexcept
    {
        for (int l = 0; l < width; ++l)
            out[l] = used (l) ? static_cast<double> (op (l, c).*field) : 0.0;
    }

    template <typename Field>
    [[gnu::always_inline]] void scatter (int c, Field field, const Lanes& in) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            op (l, c).*field = in[l];
    }

    [[gnu::always_inline]] void gatherWrapped (int c, LaneMask& wrapped) const noexcept
    {
        for (int l = 0; l < width; ++l)
            wrapped[l] = used (l) && op (l, c).wrapped ? -1 : 0;
    }

    [[gnu::always_inline]] void scatterWrapped (int c, const LaneMask& wrapped) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            op (l, c).wrapped = wrapped[l] != 0;
    }

    // The matrices, and which lanes' matrices ramp.
    [[gnu::always_inline]] void gatherMatrix (std::array<Lanes, 16>& M, std::array<Lanes, 16>& dM, LaneMask& ramping) const noexcept
    {
        for (int l = 0; l < width; ++l)
        {
            const Voice& v = voice (l);
            for (std::size_t i = 0; i < M.size(); ++i)
            {
                M[i][l] = used (l) ? v.M[i] : 0.0;
                dM[i][l] = used (l) ? v.dM[i] : 0.0;
            }
            ramping[l] = used (l) && v.matrixRamping ? -1 : 0;
        }
    }

    [[gnu::always_inline]] void scatterMatrix (const std::array<Lanes, 16>& M) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            for (std::size_t i = 0; i < M.size(); ++i)
                voice (l).M[i] = M[i][l];
    }

    [[gnu::always_inline]] void gatherTables (int c, Tables& t) const noexcept
    {
        gather (c, &Op::morphFraction, t.morphFraction);
        for (int l = 0; l < width; ++l)
        {
            const Op& o = op (l, c);
            const auto lu = static_cast<std::size_t> (l);
            t.size[l] = o.tableSize;
            t.mask[lu] = o.tableSize - 1;
            t.maskLanes[l] = o.tableSize - 1;
            t.frameA[lu] = o.table + o.frameA;
            t.frameB[lu] = o.table + o.frameB;
            t.morphing[l] = used (l) && o.morphing ? -1 : 0;
        }
        t.anyMorphing = anyLane (t.morphing);
    }

    // Operator c's envelopes times its amplitude ramps over n samples; the ramps move on.
    [[gnu::always_inline]] void rampedLevels (int c, int n, Chunk& level) const noexcept
    {
        for (int l = 0; l < width; ++l)
        {
            const auto& envelope = group.levels[static_cast<std::size_t> (l)][static_cast<std::size_t> (c)];
            for (int j = 0; j < n; ++j)
                level[static_cast<std::size_t> (j)][l] = used (l) ? envelope[static_cast<std::size_t> (j)] : 0.0;
        }
        Lanes amp, ampStep;
        gather (c, &Op::amp, amp);
        gather (c, &Op::ampStep, ampStep);
        for (int j = 0; j < n; ++j)
        {
            amp += ampStep;
            level[static_cast<std::size_t> (j)] *= amp;
        }
        scatter (c, &Op::amp, amp);
    }

    // wrapAround in the lanes whose phase left [0, 1). The results go through arrays, so p
    // and wrapped are only ever written whole and can stay in registers.
    [[gnu::always_inline]] void wrap (int c, const LaneMask& inside, const Lanes& next, const Lanes& step, Lanes& p,
                                      LaneMask& wrapped) const noexcept
    {
        alignas (sizeof (Lanes)) std::array<double, width> phase;
        alignas (sizeof (LaneMask)) std::array<long long, width> flag;
        for (int l = 0; l < width; ++l)
        {
            const auto lu = static_cast<std::size_t> (l);
            phase[lu] = next[l];
            flag[lu] = 0;
            if (inside[l] != 0)
                continue;
            Op& o = op (l, c);
            wrapAround (o, next[l], step[l]);
            phase[lu] = o.phase;
            flag[lu] = o.wrapped ? -1 : 0;
        }
        std::memcpy (&p, phase.data(), sizeof (Lanes));
        std::memcpy (&wrapped, flag.data(), sizeof (LaneMask));
    }

    // Each voice's mixed samples into the group's outputs.
    [[gnu::always_inline]] void output (const Chunk& xL, const Chunk& xR, int n) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                group.xL[static_cast<std::size_t> (l)][ju] = xL[ju][l];
                group.xR[static_cast<std::size_t> (l)][ju] = xR[ju][l];
            }
        }
    }
};

} // namespace nyvel::fm::lanes
