#include "fm/LaneGroup.h"

#include "fm/LaneVectors.h"
#include "fm/WaveReadAvx2.h"

namespace nyvel::fm
{
namespace
{
using namespace lanes;

// readFrame at the n positions of a chunk in every lane, each lane from its own frame.
[[gnu::target ("avx2"), gnu::always_inline]] inline void readChunk (const Frames& frame, const Tables& t, const Chunk& x,
                                                                    Chunk& value, int n) noexcept
{
    // A vector may be read and written as its elements.
    readLanesAvx2 (frame.data(), t.mask.data(), reinterpret_cast<const double*> (x.data()),
                   reinterpret_cast<double*> (value.data()), n);
}

// Outputs are always finite, so an operator with no share of the mix adds nothing.
[[gnu::target ("avx2"), gnu::always_inline]] inline LaneMask mixingLanes (const Lanes& gainL, const Lanes& gainLStep,
                                                                          const Lanes& gainR, const Lanes& gainRStep) noexcept
{
    return ~((gainL == 0.0) & (gainLStep == 0.0) & (gainR == 0.0) & (gainRStep == 0.0));
}

// One emitted sample into the mix in the lanes that mix, their gains stepped first.
[[gnu::target ("avx2"), gnu::always_inline]] inline void mixSample (const LaneMask& mixes, const Lanes& gainLStep,
                                                                    const Lanes& gainRStep, const Lanes& out, Lanes& gainL,
                                                                    Lanes& gainR, Lanes& xL, Lanes& xR) noexcept
{
    gainL = mixes ? gainL + gainLStep : gainL;
    gainR = mixes ? gainR + gainRStep : gainR;
    xL = mixes ? xL + out * gainL : xL;
    xR = mixes ? xR + out * gainR : xR;
}

// What renderByOperator does for one operator whose modulators have rendered, in every lane.
struct OperatorLanes
{
    const GroupLanes& lanes;
    int c;
    const Chunk& sum;
    int n;

    // The phase at each sample, moving the operators' phases on over the chunk.
    [[gnu::target ("avx2"), gnu::always_inline]] void phases (Chunk& phase) const noexcept
    {
        Lanes p, direction, increment;
        lanes.gather (c, &Op::phase, p);
        lanes.gather (c, &Op::direction, direction);
        lanes.gather (c, &Op::increment, increment);
        LaneMask wrapped;
        lanes.gatherWrapped (c, wrapped);

        const bool frequencyMode = lanes.op (0, c).mode == FrequencyMode;
        for (int j = 0; j < n; ++j)
        {
            phase[static_cast<std::size_t> (j)] = p;
            Lanes inc = increment;
            if (frequencyMode)
                inc *= 1.0 + sum[static_cast<std::size_t> (j)];
            const Lanes step = inc * direction;
            const Lanes next = p + step;
            p = next;
            wrapped = LaneMask {};
            const LaneMask inside = (next >= 0.0) & (next < 1.0);
            if (! everyLane (inside))
                lanes.wrap (c, inside, next, step, p, wrapped);
        }

        lanes.scatter (c, &Op::phase, p);
        lanes.scatterWrapped (c, wrapped);
    }

    // fmOpValues at each sample's phase and modulation.
    [[gnu::target ("avx2"), gnu::always_inline]] void values (const Chunk& phase, Chunk& value) const noexcept
    {
        const Op& lead = lanes.op (0, c);
        Lanes phaseOffset;
        lanes.gather (c, &Op::phaseOffset, phaseOffset);
        Tables t;
        lanes.gatherTables (c, t);

        const bool phaseMode = lead.mode == PhaseMode;
        const bool warped = lead.warpType != 0;
        Chunk x;
        Chunk gain;
        LaneMask outside {};
        if (phaseMode && ! warped)
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                x[ju] = t.size * (phase[ju] + (phaseOffset + sum[ju]));
                outside |= beyondReach (x[ju]);
            }
        else
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                const Lanes pm = phaseMode ? phaseOffset + sum[ju] : phaseOffset;
                if (! warped)
                    x[ju] = t.size * (phase[ju] + pm);
                else
                    for (int l = 0; l < width; ++l)
                    {
                        double g;
                        x[ju][l] = warpedPosition (lanes.op (l, c), t.size[l], phase[ju][l], pm[l], g);
                        gain[ju][l] = g;
                    }
                outside |= beyondReach (x[ju]);
            }

        Chunk other;
        if (anyLane (outside))
        {
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                for (int l = 0; l < width; ++l)
                {
                    const auto lu = static_cast<std::size_t> (l);
                    value[ju][l] = readFrame (t.frameA[lu], t.mask[lu] + 1, x[ju][l]);
                    other[ju][l] = readFrame (t.frameB[lu], t.mask[lu] + 1, x[ju][l]);
                }
            }
        }
        else
        {
            readChunk (t.frameA, t, x, value, n);
            if (t.anyMorphing)
                readChunk (t.frameB, t, x, other, n);
        }

        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            if (t.anyMorphing)
                value[ju] = t.morphing ? value[ju] + (other[ju] - value[ju]) * t.morphFraction : value[ju];
            if (warped)
                value[ju] *= gain[ju];
        }
    }

    // The operator's outputs into `raw` and, one sample late, into `out`; or, when every
    // higher operator has joined the mix already, straight into the mix.
    template <bool mixing>
    [[gnu::target ("avx2"), gnu::always_inline]] void emit (const Chunk& value, Lanes* raw, Chunk& out, Chunk& xL,
                                                            Chunk& xR) const noexcept
    {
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
        const LaneMask mixes = mixingLanes (gainL, gainLStep, gainR, gainRStep);
        const bool anyMixes = mixing && anyLane (mixes);

        Chunk level;
        lanes.rampedLevels (c, n, level);

        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            Lanes y = level[ju] * value[ju];
            if (ring)
                y *= sum[ju];
            y = level[ju] != 0.0 ? y : Lanes {};
            raw[ju] = y;
            beforeLast = last;
            last = y;
            out[ju] = pending + 0.0;
            pending = y + 0.0 + carry;
            carry = Lanes {};

            if (anyMixes)
                mixSample (mixes, gainLStep, gainRStep, out[ju], gainL, gainR, xL[ju], xR[ju]);
        }

        lanes.scatter (c, &Op::last, last);
        lanes.scatter (c, &Op::beforeLast, beforeLast);
        lanes.scatter (c, &Op::pending, pending);
        lanes.scatter (c, &Op::carry, carry);
        if (anyMixes)
        {
            lanes.scatter (c, &Op::gainL, gainL);
            lanes.scatter (c, &Op::gainR, gainR);
        }
    }
};

// Operator c's emitted samples into the mix, its gains stepped on.
[[gnu::target ("avx2"), gnu::always_inline]] inline void mix (const GroupLanes& lanes, int c, int n, const Chunk& out, Chunk& xL,
                                                              Chunk& xR) noexcept
{
    Lanes gainL, gainLStep, gainR, gainRStep;
    lanes.gather (c, &Op::gainL, gainL);
    lanes.gather (c, &Op::gainLStep, gainLStep);
    lanes.gather (c, &Op::gainR, gainR);
    lanes.gather (c, &Op::gainRStep, gainRStep);
    const LaneMask mixes = mixingLanes (gainL, gainLStep, gainR, gainRStep);
    if (! anyLane (mixes))
        return;
    for (int j = 0; j < n; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        mixSample (mixes, gainLStep, gainRStep, out[ju], gainL, gainR, xL[ju], xR[ju]);
    }
    lanes.scatter (c, &Op::gainL, gainL);
    lanes.scatter (c, &Op::gainR, gainR);
}

} // namespace

// "fma" stays out of the target on purpose: fused multiply-adds would round differently from
// the voices' own rendering.
[[gnu::target ("avx2")]] void renderLaneGroupByOperator (LaneGroup& group, int n) noexcept
{
    const GroupLanes lanes (group);
    const Voice& lead = lanes.voice (0);

    // The matrix, stepped per sample in the lanes whose matrix ramps.
    std::array<Lanes, 16> M;
    std::array<Lanes, 16> dM;
    LaneMask ramping;
    lanes.gatherMatrix (M, dM, ramping);
    const bool anyRamping = anyLane (ramping);
    std::array<Chunk, 16> cells;
    if (anyRamping)
    {
        for (std::size_t i = 0; i < M.size(); ++i)
            for (int j = 0; j < n; ++j)
                cells[i][static_cast<std::size_t> (j)] = M[i] = ramping ? M[i] + dM[i] : M[i];
        lanes.scatterMatrix (M);
    }

    // What each operator's carriers read: its last output before the chunk, then the chunk's.
    std::array<std::array<Lanes, chunk + 1>, 4> raw;
    for (int c = 0; c < 4; ++c)
        lanes.gather (c, &Op::last, raw[static_cast<std::size_t> (c)][0]);
    std::array<Chunk, 4> out; // what leaves each operator's delay line
    Chunk xL;
    Chunk xR;
    for (int j = 0; j < n; ++j)
        xL[static_cast<std::size_t> (j)] = xR[static_cast<std::size_t> (j)] = Lanes {};
    int unmixed = 3; // the highest operator not yet in the mix
    unsigned emitted = 0;

    for (const int c : lead.renderOrder)
    {
        const auto cu = static_cast<std::size_t> (c);
        Chunk sum;
        for (int j = 0; j < n; ++j)
            sum[static_cast<std::size_t> (j)] = Lanes {};
        for (int i = 0; i < lead.modulatorCount[cu]; ++i)
        {
            const auto m = static_cast<std::size_t> (lead.modulators[cu][static_cast<std::size_t> (i)]);
            // A higher modulator gives this sample's output, a lower one the sample before's.
            const Lanes* y = raw[m].data() + (m > cu ? 1 : 0);
            if (anyRamping)
            {
                const Chunk& w = cells[4 * m + cu];
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w[static_cast<std::size_t> (j)] * y[j];
            }
            else
            {
                const Lanes& w = M[4 * m + cu];
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w * y[j];
            }
        }

        const OperatorLanes op { lanes, c, sum, n };
        Chunk phase;
        op.phases (phase);
        Chunk value;
        op.values (phase, value);
        // The mix adds the operators from the highest down, as sample by sample: one whose
        // higher operators have all joined it joins at once, and any waiting after it follow.
        if (c == unmixed)
        {
            op.emit<true> (value, raw[cu].data() + 1, out[cu], xL, xR);
            for (--unmixed; unmixed >= 0 && (emitted & (1u << unmixed)) != 0; --unmixed)
                mix (lanes, unmixed, n, out[static_cast<std::size_t> (unmixed)], xL, xR);
        }
        else
        {
            op.emit<false> (value, raw[cu].data() + 1, out[cu], xL, xR);
        }
        emitted |= 1u << c;
    }

    lanes.output (xL, xR, n);
}

} // namespace nyvel::fm
