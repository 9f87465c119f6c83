#pragma once

#include "fm/LaneGroup.h"
#include "fm/OperatorPhase.h"
#include "fm/OperatorWave.h"

#include <immintrin.h>

#include <array>
#include <cstring>

// The lane groups' vector pieces, inlined into renderers built for AVX2; nothing here may be
// called on its own. Built for AVX2 themselves, without "fma", like those renderers.
namespace nyvel::fm::lanes
{

constexpr int width = LaneGroup::width;
constexpr int chunk = Voice::renderChunk;

// One value per voice, in the compiler's vector types: one AVX2 register. They go by reference:
// by value, code built without AVX would pass them differently.
using Lanes = double __attribute__ ((vector_size (width * sizeof (double))));
using LaneMask = long long __attribute__ ((vector_size (width * sizeof (long long))));
using Chunk = std::array<Lanes, chunk>;
using Frames = std::array<const float*, width>;

// One bit per lane's sign: a single instruction, where folding the halves takes five.
[[gnu::target ("avx2"), gnu::always_inline]] inline int laneBits (const LaneMask& m) noexcept
{
    return _mm256_movemask_pd (reinterpret_cast<__m256d> (m));
}

[[gnu::target ("avx2"), gnu::always_inline]] inline bool anyLane (const LaneMask& m) noexcept
{
    return laneBits (m) != 0;
}

[[gnu::target ("avx2"), gnu::always_inline]] inline bool everyLane (const LaneMask& m) noexcept
{
    return laneBits (m) == (1 << width) - 1;
}

// std::abs in every lane: the sign bit cleared.
[[gnu::target ("avx2"), gnu::always_inline]] inline Lanes magnitude (const Lanes& x) noexcept
{
    return (Lanes) ((LaneMask) x & (LaneMask {} + 0x7fffffffffffffffLL));
}

// Table positions the wave readers' fast paths cannot take: 1e9 samples or more either way,
// or NaN.
[[gnu::target ("avx2"), gnu::always_inline]] inline LaneMask beyondReach (const Lanes& x) noexcept
{
    return ~(magnitude (x) < 1.0e9);
}

[[gnu::target ("avx2"), gnu::always_inline]] inline void load (const double* from, Lanes& to) noexcept
{
    std::memcpy (&to, from, sizeof (Lanes));
}

[[gnu::target ("avx2"), gnu::always_inline]] inline void store (const Lanes& from, double* to) noexcept
{
    std::memcpy (to, &from, sizeof (Lanes));
}

// Four samples of four voices, row l holding voice l's, turned into one vector per sample.
[[gnu::target ("avx2"), gnu::always_inline]] inline void transposeFour (const std::array<const double*, width>& row,
                                                                       Lanes* sample) noexcept
{
    Lanes a, b, c, d;
    load (row[0], a);
    load (row[1], b);
    load (row[2], c);
    load (row[3], d);
    const Lanes ab02 = __builtin_shufflevector (a, b, 0, 4, 2, 6);
    const Lanes ab13 = __builtin_shufflevector (a, b, 1, 5, 3, 7);
    const Lanes cd02 = __builtin_shufflevector (c, d, 0, 4, 2, 6);
    const Lanes cd13 = __builtin_shufflevector (c, d, 1, 5, 3, 7);
    sample[0] = __builtin_shufflevector (ab02, cd02, 0, 1, 4, 5);
    sample[1] = __builtin_shufflevector (ab13, cd13, 0, 1, 4, 5);
    sample[2] = __builtin_shufflevector (ab02, cd02, 2, 3, 6, 7);
    sample[3] = __builtin_shufflevector (ab13, cd13, 2, 3, 6, 7);
}

// fmOpValue's position in the table for a warped operator, with the warp's gain.
[[gnu::target ("avx2"), gnu::always_inline]] inline double warpedPosition (const Op& op, double size, double phase, double pm,
                                                                          double& gain) noexcept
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
    LaneMask morphing;
    bool anyMorphing;
};

// The group's voices lane by lane; lanes past the count are silent stand-ins that read the
// first voice's tables and never wrap.
struct GroupLanes
{
    explicit GroupLanes (LaneGroup& g) noexcept : group (g) {}

    LaneGroup& group;

    [[gnu::target ("avx2"), gnu::always_inline]] bool used (int l) const noexcept { return l < group.count; }
    [[gnu::target ("avx2"), gnu::always_inline]] Voice& voice (int l) const noexcept
    {
        return *group.voices[static_cast<std::size_t> (used (l) ? l : 0)];
    }
    [[gnu::target ("avx2"), gnu::always_inline]] Op& op (int l, int c) const noexcept
    {
        return voice (l).ops[static_cast<std::size_t> (c)];
    }

    // Vectors are built whole from the four values: written lane by lane through memory, the
    // next read of the whole vector would wait for the writes to drain.

    // An operator field of every used lane; 0 in the others.
    template <typename Field>
    [[gnu::target ("avx2"), gnu::always_inline]] double opValue (int l, int c, Field field) const noexcept
    {
        return used (l) ? static_cast<double> (op (l, c).*field) : 0.0;
    }

    template <typename Field>
    [[gnu::target ("avx2"), gnu::always_inline]] void gather (int c, Field field, Lanes& out) const noexcept
    {
        out = Lanes { opValue (0, c, field), opValue (1, c, field), opValue (2, c, field), opValue (3, c, field) };
    }

    // A voice field, or element i of a voice array, of every used lane; 0 in the others.
    template <typename Field>
    [[gnu::target ("avx2"), gnu::always_inline]] double voiceValue (int l, Field field) const noexcept
    {
        return used (l) ? static_cast<double> (voice (l).*field) : 0.0;
    }

    template <typename Field>
    [[gnu::target ("avx2"), gnu::always_inline]] void gatherVoice (Field field, Lanes& out) const noexcept
    {
        out = Lanes { voiceValue (0, field), voiceValue (1, field), voiceValue (2, field), voiceValue (3, field) };
    }

    template <typename Array>
    [[gnu::target ("avx2"), gnu::always_inline]] double elementValue (int l, Array array, std::size_t i) const noexcept
    {
        return used (l) ? (voice (l).*array)[i] : 0.0;
    }

    template <typename Array>
    [[gnu::target ("avx2"), gnu::always_inline]] void gatherElement (Array array, std::size_t i, Lanes& out) const noexcept
    {
        out = Lanes { elementValue (0, array, i), elementValue (1, array, i), elementValue (2, array, i), elementValue (3, array, i) };
    }

    // -1 in the used lanes whose flag is set.
    [[gnu::target ("avx2"), gnu::always_inline]] long long flag (int l, bool set) const noexcept
    {
        return used (l) && set ? -1 : 0;
    }

    template <typename Field>
    [[gnu::target ("avx2"), gnu::always_inline]] void scatter (int c, Field field, const Lanes& in) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            op (l, c).*field = in[l];
    }

    [[gnu::target ("avx2"), gnu::always_inline]] void gatherWrapped (int c, LaneMask& wrapped) const noexcept
    {
        wrapped = LaneMask { flag (0, op (0, c).wrapped), flag (1, op (1, c).wrapped), flag (2, op (2, c).wrapped),
                             flag (3, op (3, c).wrapped) };
    }

    [[gnu::target ("avx2"), gnu::always_inline]] void scatterWrapped (int c, const LaneMask& wrapped) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            op (l, c).wrapped = wrapped[l] != 0;
    }

    // The matrices, and which lanes' matrices ramp; their steps only if any does.
    [[gnu::target ("avx2"), gnu::always_inline]] void gatherMatrix (std::array<Lanes, 16>& M, std::array<Lanes, 16>& dM,
                                                                   LaneMask& ramping) const noexcept
    {
        ramping = LaneMask { flag (0, voice (0).matrixRamping), flag (1, voice (1).matrixRamping),
                             flag (2, voice (2).matrixRamping), flag (3, voice (3).matrixRamping) };
        for (std::size_t i = 0; i < M.size(); ++i)
            gatherElement (&Voice::M, i, M[i]);
        if (anyLane (ramping))
            for (std::size_t i = 0; i < dM.size(); ++i)
                gatherElement (&Voice::dM, i, dM[i]);
    }

    [[gnu::target ("avx2"), gnu::always_inline]] void scatterMatrix (const std::array<Lanes, 16>& M) const noexcept
    {
        for (int l = 0; l < group.count; ++l)
            for (std::size_t i = 0; i < M.size(); ++i)
                voice (l).M[i] = M[i][l];
    }

    [[gnu::target ("avx2"), gnu::always_inline]] void gatherTables (int c, Tables& t) const noexcept
    {
        gather (c, &Op::morphFraction, t.morphFraction);
        // Stand-in lanes read the first voice's table, so their size is its size.
        t.size = Lanes { static_cast<double> (op (0, c).tableSize), static_cast<double> (op (1, c).tableSize),
                         static_cast<double> (op (2, c).tableSize), static_cast<double> (op (3, c).tableSize) };
        t.morphing = LaneMask { flag (0, op (0, c).morphing), flag (1, op (1, c).morphing), flag (2, op (2, c).morphing),
                                flag (3, op (3, c).morphing) };
        for (int l = 0; l < width; ++l)
        {
            const Op& o = op (l, c);
            const auto lu = static_cast<std::size_t> (l);
            t.mask[lu] = o.tableSize - 1;
            t.frameA[lu] = o.table + o.frameA;
            t.frameB[lu] = o.table + o.frameB;
        }
        t.anyMorphing = anyLane (t.morphing);
    }

    // Operator c's envelopes times its amplitude ramps over n samples; the ramps move on.
    // The whole chunk is turned, past n too: those samples are never used.
    [[gnu::target ("avx2"), gnu::always_inline]] void rampedLevels (int c, int n, Chunk& level) const noexcept
    {
        static_assert (chunk % 4 == 0);
        for (int j = 0; j < chunk; j += 4)
        {
            std::array<const double*, width> row;
            for (int l = 0; l < width; ++l)
                row[static_cast<std::size_t> (l)] = group.levels[static_cast<std::size_t> (used (l) ? l : 0)][static_cast<std::size_t> (c)].data() + j;
            transposeFour (row, level.data() + j);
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
    [[gnu::target ("avx2"), gnu::always_inline]] void wrap (int c, const LaneMask& inside, const Lanes& next, const Lanes& step, Lanes& p,
                                      LaneMask& wrapped) const noexcept
    {
        alignas (sizeof (Lanes)) std::array<double, width> phase;
        alignas (sizeof (Lanes)) std::array<double, width> steps;
        alignas (sizeof (LaneMask)) std::array<long long, width> in;
        alignas (sizeof (LaneMask)) std::array<long long, width> flag;
        std::memcpy (phase.data(), &next, sizeof (Lanes));
        std::memcpy (steps.data(), &step, sizeof (Lanes));
        std::memcpy (in.data(), &inside, sizeof (LaneMask));
        for (std::size_t l = 0; l < width; ++l)
        {
            flag[l] = 0;
            if (in[l] != 0)
                continue;
            Op& o = op (static_cast<int> (l), c);
            wrapAround (o, phase[l], steps[l]);
            phase[l] = o.phase;
            flag[l] = o.wrapped ? -1 : 0;
        }
        std::memcpy (&p, phase.data(), sizeof (Lanes));
        std::memcpy (&wrapped, flag.data(), sizeof (LaneMask));
    }

    // The mixed samples into the group's outputs.
    [[gnu::target ("avx2"), gnu::always_inline]] void output (const Chunk& xL, const Chunk& xR, int n) const noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            store (xL[ju], group.xL[ju].data());
            store (xR[ju], group.xR[ju].data());
        }
    }
};

} // namespace nyvel::fm::lanes
