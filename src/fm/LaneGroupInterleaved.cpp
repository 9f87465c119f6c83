/*
 * Renders a lane group sample by sample, running all four operators at each sample from operator 3
 * down to 0, with one voice in each lane. The matrix and every operator's phase, output history
 * and gain ramps are gathered into vectors, the operators' settings are taken from voice 0, the
 * loop runs, and the stepped state is scattered back before lanes.output receives the mix. Within
 * a sample, a modulator numbered higher than the operator it feeds has already produced this
 * sample's output, while a lower one contributes its output from the previous sample. The value
 * helper reads the wavetables through readOne when all positions are in reach and falls back to
 * scalar reads otherwise.
 */
#include "fm/LaneGroup.h"

#include "fm/LaneVectors.h"
#include "fm/WaveReadVectors.h"

namespace nyvel::fm
{
namespace
{
using namespace lanes;

// One operator's state in every lane while the chunk renders.
struct OperatorState
{
    // last and beforeLast are the two latest outputs, which feed the modulation and the feedback;
    // pending is the output that reaches the mix one sample later.
    Lanes phase, direction, increment, phaseOffset;
    Lanes last, beforeLast, pending, carry;
    Lanes gainL, gainLStep, gainR, gainRStep;
    LaneMask wrapped;
    Tables tables;
    // level holds this operator's per-sample levels for the chunk.
    Chunk level;
    // mode, warpType and ring are taken from voice 0 and apply to every lane.
    int mode;
    int warpType;
    bool ring;
};

// readFrame at one position in every lane, each lane from its own frame. Inlined: each sample
// waits on the one before, and a call would pass the positions and values through memory.
[[gnu::target ("avx2"), gnu::always_inline]] inline void readOne (const Frames& frame, const Tables& t, const Lanes& x,
                                                                  Lanes& v) noexcept
{
    // The four lanes' table masks are loaded as one vector.
    const __m128i mask = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (t.mask.data()));
    v = (Lanes) readFour (frame[0], frame[1], frame[2], frame[3], mask, (__m256d) x);
}

// fmOpValue in every lane.
[[gnu::target ("avx2"), gnu::always_inline]] inline void value (const GroupLanes& lanes, int c, const OperatorState& op,
                                                                const Lanes& pm, Lanes& v) noexcept
{
    const Tables& t = op.tables;
    Lanes x;
    Lanes gain;
    // Without warp the position is the table size times the modulated phase; with warp each lane
    // computes its own position and a gain that scales the value at the end.
    if (op.warpType == 0)
    {
        x = t.size * (op.phase + pm);
    }
    else
    {
        for (int l = 0; l < width; ++l)
        {
            double g;
            x[l] = warpedPosition (lanes.op (l, c), t.size[l], op.phase[l], pm[l], g);
            gain[l] = g;
        }
    }

    Lanes other;
    // The vector reader is used only when no lane's position is beyond reach; otherwise every lane
    // reads both frames with scalar readFrame.
    if (! anyLane (beyondReach (x)))
    {
        readOne (t.frameA, t, x, v);
        if (t.anyMorphing)
            readOne (t.frameB, t, x, other);
    }
    else
    {
        for (int l = 0; l < width; ++l)
        {
            const auto lu = static_cast<std::size_t> (l);
            v[l] = readFrame (t.frameA[lu], t.mask[lu] + 1, x[l]);
            other[l] = readFrame (t.frameB[lu], t.mask[lu] + 1, x[l]);
        }
    }
    // Only morphing lanes blend toward frame B, by morphFraction.
    if (t.anyMorphing)
        v = t.morphing ? v + (other - v) * t.morphFraction : v;
    if (op.warpType != 0)
        v *= gain;
}

} // namespace

// What renderInterleaved does, in every lane: sample by sample, each operator in turn. "fma"
// stays out of the target on purpose: fused multiply-adds would round differently from the
// voices' own rendering.
[[gnu::target ("avx2")]] void renderLaneGroupInterleaved (LaneGroup& group, int n) noexcept
{
    const GroupLanes lanes (group);
    const Voice& lead = lanes.voice (0);

    // Cell 4 * m + c weights modulator m into operator c, and cell 5 * c is operator c's own
    // feedback; for example, operator 2's feedback is cell 10.
    std::array<Lanes, 16> M;
    std::array<Lanes, 16> dM;
    LaneMask ramping;
    lanes.gatherMatrix (M, dM, ramping);
    const bool anyRamping = anyLane (ramping);

    std::array<OperatorState, 4> ops;
    for (int c = 0; c < 4; ++c)
    {
        OperatorState& op = ops[static_cast<std::size_t> (c)];
        lanes.gather (c, &Op::phase, op.phase);
        lanes.gather (c, &Op::direction, op.direction);
        lanes.gather (c, &Op::increment, op.increment);
        lanes.gather (c, &Op::phaseOffset, op.phaseOffset);
        lanes.gather (c, &Op::last, op.last);
        lanes.gather (c, &Op::beforeLast, op.beforeLast);
        lanes.gather (c, &Op::pending, op.pending);
        lanes.gather (c, &Op::carry, op.carry);
        lanes.gather (c, &Op::gainL, op.gainL);
        lanes.gather (c, &Op::gainLStep, op.gainLStep);
        lanes.gather (c, &Op::gainR, op.gainR);
        lanes.gather (c, &Op::gainRStep, op.gainRStep);
        lanes.gatherWrapped (c, op.wrapped);
        lanes.gatherTables (c, op.tables);
        lanes.rampedLevels (c, n, op.level);
        const Op& first = lead.ops[static_cast<std::size_t> (c)];
        op.mode = first.mode;
        op.warpType = first.warpType;
        // Ring mode without modulators plays as a plain operator.
        op.ring = first.mode == RingMode && lead.modulatorCount[static_cast<std::size_t> (c)] > 0;
    }

    Chunk xL;
    Chunk xR;
    for (int j = 0; j < n; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        // Ramping lanes step the matrix before it is used, so the first sample already includes
        // one step.
        if (anyRamping)
            for (std::size_t i = 0; i < M.size(); ++i)
                M[i] = ramping ? M[i] + dM[i] : M[i];

        Lanes sumL {};
        Lanes sumR {};
        for (int c = 3; c >= 0; --c)
        {
            const auto cu = static_cast<std::size_t> (c);
            OperatorState& op = ops[cu];

            // Higher-numbered modulators already ran this sample; lower ones give last sample's value.
            Lanes sum {};
            for (int i = 0; i < lead.modulatorCount[cu]; ++i)
            {
                const auto m = static_cast<std::size_t> (lead.modulators[cu][static_cast<std::size_t> (i)]);
                sum += M[4 * m + cu] * ops[m].last;
            }

            // Feedback adds the mean of the last two outputs; with feedback 0.4, last 0.5 and
            // beforeLast 0.3, pm grows by 0.4 * 0.4 = 0.16.
            Lanes pm = op.phaseOffset;
            const Lanes& feedback = M[5 * cu];
            const LaneMask fed = feedback != 0.0;
            if (anyLane (fed))
                pm = fed ? pm + feedback * (op.last + op.beforeLast) * 0.5 : pm;

            // Frequency mode scales the phase increment by 1 + sum, and phase mode adds sum to the
            // phase offset.
            Lanes inc = op.increment;
            if (op.mode == FrequencyMode)
                inc *= 1.0 + sum;
            else if (op.mode == PhaseMode)
                pm += sum;

            Lanes v;
            value (lanes, c, op, pm, v);
            Lanes y = op.level[ju] * v;
            if (op.ring)
                y *= sum;
            // A lane whose level is zero outputs exactly zero, even when the product was NaN.
            y = op.level[ju] != 0.0 ? y : Lanes {};

            // The value was read at the old phase, and the phase moves on afterwards; lanes.wrap
            // runs only when some lane left [0, 1).
            const Lanes step = inc * op.direction;
            const Lanes next = op.phase + step;
            op.phase = next;
            op.wrapped = LaneMask {};
            const LaneMask inside = (next >= 0.0) & (next < 1.0);
            if (! everyLane (inside))
                lanes.wrap (c, inside, next, step, op.phase, op.wrapped);

            op.beforeLast = op.last;
            op.last = y;
            // The mix receives the previous pending value, which is one sample late; adding 0.0
            // turns a negative zero into a positive one.
            const Lanes h = op.pending + 0.0;
            op.pending = y + 0.0 + op.carry;
            op.carry = Lanes {};

            // The gains ramp before use, as the matrix does.
            op.gainL += op.gainLStep;
            op.gainR += op.gainRStep;
            sumL += h * op.gainL;
            sumR += h * op.gainR;
        }
        xL[ju] = sumL;
        xR[ju] = sumR;
    }

    // The matrix changed only in ramping lanes, so it is written back only when some lane ramps.
    if (anyRamping)
        lanes.scatterMatrix (M);
    for (int c = 0; c < 4; ++c)
    {
        const OperatorState& op = ops[static_cast<std::size_t> (c)];
        lanes.scatter (c, &Op::phase, op.phase);
        lanes.scatterWrapped (c, op.wrapped);
        lanes.scatter (c, &Op::last, op.last);
        lanes.scatter (c, &Op::beforeLast, op.beforeLast);
        lanes.scatter (c, &Op::pending, op.pending);
        lanes.scatter (c, &Op::carry, op.carry);
        lanes.scatter (c, &Op::gainL, op.gainL);
        lanes.scatter (c, &Op::gainR, op.gainR);
    }
    lanes.output (xL, xR, n);
}

} // namespace nyvel::fm
