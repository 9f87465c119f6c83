/*
 * Renders a group of voices operator by operator over a whole chunk, with one voice in each vector
 * lane. Operators run from 3 down to 0; each one sums its modulators' raw chunks through the
 * matrix, then OperatorLanes computes the phases, reads and morphs the wavetable values, and emits
 * the outputs into raw and, one sample late, into the stereo mix. The operator state shared with
 * the voices is gathered from the Op fields at the start of each step and scattered back at its
 * end. A single source built on the compiler's vector types is instantiated once for AVX2, which
 * uses readLanesAvx2 for the table reads, and once for the baseline; renderLaneGroup picks between
 * them.
 */
#include "fm/LaneGroup.h"

#include "fm/OperatorPhase.h"
#include "fm/OperatorWave.h"
#include "fm/WaveReadAvx2.h"

#include <cstring>

namespace nyvel::fm
{
namespace
{
constexpr int width = LaneGroup::width;
constexpr int chunk = Voice::renderChunk;

// One value per voice. Written with the compiler's vector types so one source serves both
// instruction sets: a single register with AVX2, two with the baseline.
using Lanes = double __attribute__ ((vector_size (width * sizeof (double))));
using LaneMask = long long __attribute__ ((vector_size (width * sizeof (long long))));
using LaneIndex = int __attribute__ ((vector_size (width * sizeof (int))));
using Taps = float __attribute__ ((vector_size (width * sizeof (float))));
using Chunk = std::array<Lanes, chunk>;
using Frames = std::array<const float*, width>;

// Lanes and masks go by reference: by value their layout would differ between the sets.
[[gnu::always_inline]] inline bool anyLane (const LaneMask& m) noexcept
{
    // Both tests read four elements, so the lane width is taken to be four.
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

[[gnu::always_inline]] inline bool everyLane (const LaneMask& m) noexcept
{
    // Vector comparisons give -1 for true and 0 for false, so the AND is nonzero only when every
    // lane is true.
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

// readFrame in every lane, lane l reading frame[l], for positions inside ±1e9: the same steps
// in the same order. AVX2 has readLanesAvx2, which converts and transposes in fewer steps.
[[gnu::always_inline]] inline void readLanes (const Frames& frame, const LaneIndex& mask, const Lanes& x, Lanes& value) noexcept
{
    // The conversion truncates toward zero.
    const LaneIndex truncated = __builtin_convertvector (x, LaneIndex);
    const Lanes truncatedD = __builtin_convertvector (truncated, Lanes);
    // Truncation went up for negative positions with a fraction: one less is the floor.
    const Lanes floorD = truncatedD > x ? truncatedD - 1.0 : truncatedD;
    const Lanes f = x - floorD;
    const LaneIndex index = __builtin_convertvector (floorD, LaneIndex) & mask;

    Taps t0, t1, t2, t3;
    // Each lane reads four consecutive floats starting at its index, so a frame must be readable
    // up to mask + 3.
    std::memcpy (&t0, frame[0] + index[0], sizeof (Taps));
    std::memcpy (&t1, frame[1] + index[1], sizeof (Taps));
    std::memcpy (&t2, frame[2] + index[2], sizeof (Taps));
    std::memcpy (&t3, frame[3] + index[3], sizeof (Taps));
    // These shuffles transpose the taps: after them y0 holds the first tap of all four lanes, y1
    // the second, and so on.
    const Taps low01 = __builtin_shufflevector (t0, t1, 0, 4, 1, 5);
    const Taps low23 = __builtin_shufflevector (t2, t3, 0, 4, 1, 5);
    const Taps high01 = __builtin_shufflevector (t0, t1, 2, 6, 3, 7);
    const Taps high23 = __builtin_shufflevector (t2, t3, 2, 6, 3, 7);
    const Lanes y0 = __builtin_convertvector (__builtin_shufflevector (low01, low23, 0, 1, 4, 5), Lanes);
    const Lanes y1 = __builtin_convertvector (__builtin_shufflevector (low01, low23, 2, 3, 6, 7), Lanes);
    const Lanes y2 = __builtin_convertvector (__builtin_shufflevector (high01, high23, 0, 1, 4, 5), Lanes);
    const Lanes y3 = __builtin_convertvector (__builtin_shufflevector (high01, high23, 2, 3, 6, 7), Lanes);

    // Cubic interpolation between y1 and y2: f = 0 gives y1, and f = 1 sums to y2.
    const Lanes c1 = 0.5 * (y2 - y0);
    const Lanes c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const Lanes c3 = 0.5 * (3.0 * (y1 - y2) + y3 - y0);
    value = (y1 + c1 * f) + (f * f) * (c2 + c3 * f);
}

// The group's voices lane by lane; lanes past the count are silent stand-ins that read the
// first voice's tables and never wrap.
struct GroupLanes
{
    explicit GroupLanes (LaneGroup& g) noexcept : group (g) {}

    LaneGroup& group;

    [[gnu::always_inline]] bool used (int l) const noexcept { return l < group.count; }
    // Unused lanes map to voice 0, so their reads stay valid while their gathered values are zero.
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
};

// readLanes over the n positions of a chunk.
template <bool wide>
[[gnu::always_inline]] inline void readChunk (const Frames& frame, const std::array<int, width>& mask, const Chunk& x,
                                              Chunk& value, int n) noexcept
{
    if constexpr (wide)
    {
        // A vector may be read and written as its elements.
        readLanesAvx2 (frame.data(), mask.data(), reinterpret_cast<const double*> (x.data()),
                       reinterpret_cast<double*> (value.data()), n);
    }
    else
    {
        const LaneIndex masks = { mask[0], mask[1], mask[2], mask[3] };
        for (int j = 0; j < n; ++j)
            readLanes (frame, masks, x[static_cast<std::size_t> (j)], value[static_cast<std::size_t> (j)]);
    }
}

// What renderByOperator does for one operator whose modulators have rendered, in every lane.
template <bool wide>
struct OperatorLanes
{
    // sum holds the modulation reaching this operator at each sample of the chunk.
    const GroupLanes& lanes;
    int c;
    const Chunk& sum;
    int n;

    // The phase at each sample, moving the operators' phases on over the chunk.
    [[gnu::always_inline]] void phases (Chunk& phase) const noexcept
    {
        Lanes p, direction, increment;
        lanes.gather (c, &Op::phase, p);
        lanes.gather (c, &Op::direction, direction);
        lanes.gather (c, &Op::increment, increment);
        LaneMask wrapped;
        for (int l = 0; l < width; ++l)
            wrapped[l] = lanes.used (l) && lanes.op (l, c).wrapped ? -1 : 0;

        // The mode comes from lane 0's operator and applies to every lane.
        const bool frequencyMode = lanes.op (0, c).mode == FrequencyMode;
        for (int j = 0; j < n; ++j)
        {
            // Each sample records the phase before its step, so the first sample uses the stored
            // phase.
            phase[static_cast<std::size_t> (j)] = p;
            Lanes inc = increment;
            if (frequencyMode)
                inc *= 1.0 + sum[static_cast<std::size_t> (j)];
            const Lanes step = inc * direction;
            const Lanes next = p + step;
            p = next;
            // The flag is reset at each step, so what is stored afterwards says only whether the
            // last step wrapped; with n = 0 the gathered flags return unchanged.
            wrapped = LaneMask {};
            const LaneMask inside = (next >= 0.0) & (next < 1.0);
            if (! everyLane (inside))
                wrap (inside, next, step, p, wrapped);
        }

        lanes.scatter (c, &Op::phase, p);
        for (int l = 0; l < lanes.group.count; ++l)
            lanes.op (l, c).wrapped = wrapped[l] != 0;
    }

    // wrapAround in the lanes whose phase left [0, 1). The results go through arrays, so p
    // and wrapped are only ever written whole and can stay in registers.
    [[gnu::always_inline]] void wrap (const LaneMask& inside, const Lanes& next, const Lanes& step, Lanes& p,
                                      LaneMask& wrapped) const noexcept
    {
        // Unused lanes gather a zero phase and increment, so they stay inside [0, 1) and
        // wrapAround never touches voice 0's operator on their behalf.
        alignas (sizeof (Lanes)) std::array<double, width> phase;
        alignas (sizeof (LaneMask)) std::array<long long, width> flag;
        for (int l = 0; l < width; ++l)
        {
            const auto lu = static_cast<std::size_t> (l);
            phase[lu] = next[l];
            flag[lu] = 0;
            if (inside[l] != 0)
                continue;
            Op& op = lanes.op (l, c);
            wrapAround (op, next[l], step[l]);
            phase[lu] = op.phase;
            flag[lu] = op.wrapped ? -1 : 0;
        }
        std::memcpy (&p, phase.data(), sizeof (Lanes));
        std::memcpy (&wrapped, flag.data(), sizeof (LaneMask));
    }

    // fmOpValues at each sample's phase and modulation.
    [[gnu::always_inline]] void values (const Chunk& phase, Chunk& value) const noexcept
    {
        // Mode and warp type come from lane 0's operator and apply to every lane.
        const Op& lead = lanes.op (0, c);
        Lanes phaseOffset, size, morphFraction;
        lanes.gather (c, &Op::phaseOffset, phaseOffset);
        lanes.gather (c, &Op::morphFraction, morphFraction);
        Frames frameA, frameB;
        std::array<int, width> mask;
        LaneMask morphing;
        for (int l = 0; l < width; ++l)
        {
            const Op& op = lanes.op (l, c);
            const auto lu = static_cast<std::size_t> (l);
            size[l] = op.tableSize;
            mask[lu] = op.tableSize - 1;
            frameA[lu] = op.table + op.frameA;
            frameB[lu] = op.table + op.frameB;
            // Unused lanes point at voice 0's tables but never morph.
            morphing[l] = lanes.used (l) && op.morphing ? -1 : 0;
        }

        const bool phaseMode = lead.mode == PhaseMode;
        Chunk x;
        Chunk gain;
        LaneMask outside {};
        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            const Lanes pm = phaseMode ? phaseOffset + sum[ju] : phaseOffset;
            if (lead.warpType == 0)
            {
                x[ju] = size * (phase[ju] + pm);
            }
            else
            {
                for (int l = 0; l < width; ++l)
                {
                    const Op& op = lanes.op (l, c);
                    double g = 1.0;
                    // With pmAfterWarp the phase is warped first and the modulation added and
                    // wrapped afterwards; otherwise the modulated phase is wrapped and then
                    // warped. g stays 1 unless fmWarp sets it.
                    if (op.pmAfterWarp)
                        x[ju][l] = size[l] * wrapPhase (pm[l] + fmWarp (op.warpType, phase[ju][l], op.warpAmount, op, g));
                    else
                        x[ju][l] = size[l] * fmWarp (op.warpType, wrapPhase (phase[ju][l] + pm[l]), op.warpAmount, op, g);
                    gain[ju][l] = g;
                }
            }
            // A position outside ±1e9, or NaN, fails both comparisons and marks the lane as
            // outside.
            outside |= ~((x[ju] < 1.0e9) & (x[ju] > -1.0e9)); // NaN too
        }

        const bool anyMorphing = anyLane (morphing);
        Chunk other;
        // A single outside position sends the whole chunk through scalar readFrame, reading both
        // frames in every lane.
        if (anyLane (outside))
        {
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                for (int l = 0; l < width; ++l)
                {
                    const auto lu = static_cast<std::size_t> (l);
                    value[ju][l] = readFrame (frameA[lu], mask[lu] + 1, x[ju][l]);
                    other[ju][l] = readFrame (frameB[lu], mask[lu] + 1, x[ju][l]);
                }
            }
        }
        else
        {
            readChunk<wide> (frameA, mask, x, value, n);
            if (anyMorphing)
                readChunk<wide> (frameB, mask, x, other, n);
        }

        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            if (anyMorphing)
                value[ju] = morphing ? value[ju] + (other[ju] - value[ju]) * morphFraction : value[ju];
            if (lead.warpType != 0)
                value[ju] *= gain[ju];
        }
    }

    // The operator's outputs into `raw` and, one sample late, into the mix.
    [[gnu::always_inline]] void emitAndMix (const Chunk& value, Chunk& raw, Chunk& xL, Chunk& xR) const noexcept
    {
        // The history, gains and carry are gathered here and scattered back at the end.
        Lanes last, beforeLast, pending, carry, gainL, gainLStep, gainR, gainRStep;
        lanes.gather (c, &Op::last, last);
        lanes.gather (c, &Op::beforeLast, beforeLast);
        lanes.gather (c, &Op::pending, pending);
        lanes.gather (c, &Op::carry, carry);
        lanes.gather (c, &Op::gainL, gainL);
        lanes.gather (c, &Op::gainLStep, gainLStep);
        lanes.gather (c, &Op::gainR, gainR);
        lanes.gather (c, &Op::gainRStep, gainRStep);

        const Voice& lead = lanes.voice (0);
        const bool ring = lead.ops[static_cast<std::size_t> (c)].mode == RingMode
                          && lead.modulatorCount[static_cast<std::size_t> (c)] > 0;
        // Outputs are always finite, so an operator with no share of the mix adds nothing.
        const LaneMask mixes = ~((gainL == 0.0) & (gainLStep == 0.0) & (gainR == 0.0) & (gainRStep == 0.0));
        const bool anyMixes = anyLane (mixes);

        // The envelopes times the amplitude ramps.
        Chunk level;
        // Unused lanes get a zero level, so their outputs are zero.
        for (int l = 0; l < width; ++l)
        {
            const auto& envelope = lanes.group.levels[static_cast<std::size_t> (l)][static_cast<std::size_t> (c)];
            for (int j = 0; j < n; ++j)
                level[static_cast<std::size_t> (j)][l] = lanes.used (l) ? envelope[static_cast<std::size_t> (j)] : 0.0;
        }
        Lanes amp, ampStep;
        lanes.gather (c, &Op::amp, amp);
        lanes.gather (c, &Op::ampStep, ampStep);
        for (int j = 0; j < n; ++j)
        {
            // The amplitude steps before the multiply, so the first sample gets amp + ampStep.
            amp += ampStep;
            level[static_cast<std::size_t> (j)] *= amp;
        }
        lanes.scatter (c, &Op::amp, amp);

        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            Lanes y = level[ju] * value[ju];
            if (ring)
                y *= sum[ju];
            // A lane whose level is zero outputs exactly zero, even when the product was NaN.
            y = level[ju] != 0.0 ? y : Lanes {};
            raw[ju] = y;
            beforeLast = last;
            last = y;
            // The mix receives the previous pending value, one sample late; adding 0.0 turns a
            // negative zero into a positive one.
            const Lanes out = pending + 0.0;
            pending = y + 0.0 + carry;
            carry = Lanes {};

            if (anyMixes)
            {
                // Only mixing lanes ramp their gains and add to the mix.
                gainL = mixes ? gainL + gainLStep : gainL;
                gainR = mixes ? gainR + gainRStep : gainR;
                xL[ju] = mixes ? xL[ju] + out * gainL : xL[ju];
                xR[ju] = mixes ? xR[ju] + out * gainR : xR[ju];
            }
        }

        lanes.scatter (c, &Op::last, last);
        lanes.scatter (c, &Op::beforeLast, beforeLast);
        lanes.scatter (c, &Op::pending, pending);
        lanes.scatter (c, &Op::carry, carry);
        lanes.scatter (c, &Op::gainL, gainL);
        lanes.scatter (c, &Op::gainR, gainR);
    }
};

template <bool wide>
[[gnu::always_inline]] inline void renderGroup (LaneGroup& group, int n) noexcept
{
    const GroupLanes lanes (group);
    const Voice& lead = lanes.voice (0);

    // The matrix, stepped per sample in the lanes whose matrix ramps.
    std::array<Lanes, 16> M;
    std::array<Lanes, 16> dM;
    LaneMask ramping;
    // Unused lanes get a zero matrix and never ramp.
    for (int l = 0; l < width; ++l)
    {
        const Voice& v = lanes.voice (l);
        const bool used = lanes.used (l);
        for (std::size_t i = 0; i < M.size(); ++i)
        {
            M[i][l] = used ? v.M[i] : 0.0;
            dM[i][l] = used ? v.dM[i] : 0.0;
        }
        ramping[l] = used && v.matrixRamping ? -1 : 0;
    }
    const bool anyRamping = anyLane (ramping);
    std::array<Chunk, 16> cells;
    // Each cell is stepped n times, and its per-sample values are kept for the modulation sums;
    // for example, M = 0.5 with dM = 0.01 and n = 3 gives 0.51, 0.52 and 0.53, and 0.53 is written
    // back.
    if (anyRamping)
    {
        for (std::size_t i = 0; i < M.size(); ++i)
            for (int j = 0; j < n; ++j)
                cells[i][static_cast<std::size_t> (j)] = M[i] = ramping ? M[i] + dM[i] : M[i];
        // Only used voices receive the stepped matrix.
        for (int l = 0; l < group.count; ++l)
            for (std::size_t i = 0; i < M.size(); ++i)
                lanes.voice (l).M[i] = M[i][l];
    }

    std::array<Chunk, 4> raw; // what each operator's carriers read
    Chunk xL;
    Chunk xR;
    // The operators add into the mix, so it starts at zero.
    for (int j = 0; j < n; ++j)
        xL[static_cast<std::size_t> (j)] = xR[static_cast<std::size_t> (j)] = Lanes {};

    // Higher-numbered operators render first, so their raw chunks are ready when a lower operator
    // reads them as modulators.
    for (int c = 3; c >= 0; --c)
    {
        const auto cu = static_cast<std::size_t> (c);
        Chunk sum;
        for (int j = 0; j < n; ++j)
            sum[static_cast<std::size_t> (j)] = Lanes {};
        for (int i = 0; i < lead.modulatorCount[cu]; ++i)
        {
            const auto m = static_cast<std::size_t> (lead.modulators[cu][static_cast<std::size_t> (i)]);
            const Chunk& y = raw[m];
            if (anyRamping)
            {
                const Chunk& w = cells[4 * m + cu];
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w[static_cast<std::size_t> (j)] * y[static_cast<std::size_t> (j)];
            }
            else
            {
                const Lanes& w = M[4 * m + cu];
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w * y[static_cast<std::size_t> (j)];
            }
        }

        // The order matters: phases consumes the modulation, values reads at those phases, and
        // emitAndMix scales and delays the result.
        const OperatorLanes<wide> op { lanes, c, sum, n };
        Chunk phase;
        op.phases (phase);
        Chunk value;
        op.values (phase, value);
        op.emitAndMix (value, raw[cu], xL, xR);
    }

    // Only used lanes are copied out to the group's buffers.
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

// "fma" stays out of the target on purpose: fused multiply-adds would round differently from
// the baseline path.
[[gnu::target ("avx2")]] void renderGroupAvx2 (LaneGroup& group, int n) noexcept
{
    renderGroup<true> (group, n);
}

void renderGroupBaseline (LaneGroup& group, int n) noexcept
{
    renderGroup<false> (group, n);
}
} // namespace

// Any instruction set other than AVX2 takes the baseline path.
void renderLaneGroup (LaneGroup& group, int n, InstructionSet instructions) noexcept
{
    if (instructions == InstructionSet::Avx2)
        renderGroupAvx2 (group, n);
    else
        renderGroupBaseline (group, n);
}

} // namespace nyvel::fm
