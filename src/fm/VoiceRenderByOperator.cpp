#include "fm/OperatorPhase.h"
#include "fm/OperatorWave.h"
#include "fm/Voice.h"
#include "fm/VoiceContext.h"

#include <array>

namespace nyvel::fm
{
namespace
{
using Samples = std::array<double, Voice::renderChunk>;
} // namespace

// When no operator waits on itself through its routes, each runs its chunk alone once the
// operators it reads have run theirs (renderOrder). A higher modulator gives its output of the
// same sample, a lower one its output of the sample before, as sample by sample. Every sample
// is computed as the interleaved path computes it, and mixed in the same order.
void Voice::renderByOperator (int n, const OpLevels& levels, double* xL, double* xR) noexcept
{
    // The ramping matrix, one step per sample.
    std::array<Samples, 16> cells;
    if (matrixRamping)
        for (std::size_t i = 0; i < M.size(); ++i)
            for (int j = 0; j < n; ++j)
                cells[i][static_cast<std::size_t> (j)] = M[i] += dM[i];

    // What each operator's carriers read: its last output before the chunk, then the chunk's.
    std::array<std::array<double, renderChunk + 1>, 4> raw;
    for (std::size_t c = 0; c < ops.size(); ++c)
        raw[c][0] = ops[c].last;
    std::array<Samples, 4> out; // what leaves each operator's delay line
    for (int j = 0; j < n; ++j)
        xL[j] = xR[j] = 0.0;

    for (const int c : renderOrder)
    {
        const auto cu = static_cast<std::size_t> (c);
        Op& op = ops[cu];
        const double* level = levels[cu].data();
        const int count = modulatorCount[cu];

        Samples sum;
        for (int j = 0; j < n; ++j)
            sum[static_cast<std::size_t> (j)] = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const auto m = static_cast<std::size_t> (modulators[cu][static_cast<std::size_t> (i)]);
            const double* y = raw[m].data() + (m > cu ? 1 : 0);
            if (matrixRamping)
            {
                const double* w = cells[4 * m + cu].data();
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w[j] * y[j];
            }
            else
            {
                const double w = M[4 * m + cu];
                for (int j = 0; j < n; ++j)
                    sum[static_cast<std::size_t> (j)] += w * y[j];
            }
        }

        const double* feedback = cells[5 * cu].data(); // filled below when the matrix holds still
        bool fed = false;
        if (matrixRamping)
            for (int j = 0; j < n; ++j)
                fed = fed || feedback[j] != 0.0;
        else
            fed = M[5 * cu] != 0.0;

        const bool ring = op.mode == RingMode && count > 0;
        double* y = raw[cu].data() + 1;
        Samples& emitted = out[cu];

        if (fed || op.warpType == driftWarp)
        {
            if (! matrixRamping)
                cells[5 * cu].fill (M[5 * cu]);

            // Each sample waits for the one before: feedback reads it, and so does the warp.
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                double pm = op.phaseOffset;
                if (feedback[j] != 0.0)
                    pm += feedback[j] * (op.last + op.beforeLast) * 0.5;
                double inc = op.increment;
                if (op.mode == FrequencyMode)
                    inc *= 1.0 + sum[ju];
                else if (op.mode == PhaseMode)
                    pm += sum[ju];
                const double r = ring ? sum[ju] : 1.0;

                y[j] = level[j] != 0.0 ? level[j] * fmOpValue (op, op.phase, pm) * r : 0.0;
                advancePhase (op, inc * op.direction);
                emitted[ju] = emit (op, y[j]);
            }
        }
        else
        {
            // The phases first, then the table reads, which no longer wait on one another.
            // advancePhase with the phase kept at hand; only the last sample's wrap is left in
            // the operator, as no sync reads it on the way.
            Samples phase;
            double p = op.phase;
            bool wrapped = op.wrapped;
            const bool frequencyMode = op.mode == FrequencyMode;
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                phase[ju] = p;
                double inc = op.increment;
                if (frequencyMode)
                    inc *= 1.0 + sum[ju];
                const double step = inc * op.direction;
                const double next = p + step;
                if (next >= 0.0 && next < 1.0)
                {
                    p = next;
                    wrapped = false;
                }
                else
                {
                    wrapAround (op, next, step);
                    p = op.phase;
                    wrapped = op.wrapped;
                }
            }
            op.phase = p;
            op.wrapped = wrapped;

            Samples pm;
            const bool phaseMode = op.mode == PhaseMode;
            for (int j = 0; j < n; ++j)
                pm[static_cast<std::size_t> (j)] = phaseMode ? op.phaseOffset + sum[static_cast<std::size_t> (j)] : op.phaseOffset;

            Samples value;
            fmOpValues (op, phase.data(), pm.data(), value.data(), n, context.instructions);

            // emit, with the delay line kept at hand.
            double last = op.last;
            double beforeLast = op.beforeLast;
            double pending = op.pending;
            double carry = op.carry;
            for (int j = 0; j < n; ++j)
            {
                const auto ju = static_cast<std::size_t> (j);
                const double r = ring ? sum[ju] : 1.0;
                y[j] = level[j] != 0.0 ? level[j] * value[ju] * r : 0.0;
                beforeLast = last;
                last = y[j];
                emitted[ju] = pending + 0.0;
                pending = y[j] + 0.0 + carry;
                carry = 0.0;
            }
            op.last = last;
            op.beforeLast = beforeLast;
            op.pending = pending;
            op.carry = carry;
        }
    }

    for (int c = 3; c >= 0; --c)
    {
        Op& op = ops[static_cast<std::size_t> (c)];
        // Outputs are always finite, so an operator with no share of the mix adds nothing.
        if (op.gainL == 0.0 && op.gainLStep == 0.0 && op.gainR == 0.0 && op.gainRStep == 0.0)
            continue;
        const Samples& emitted = out[static_cast<std::size_t> (c)];
        for (int j = 0; j < n; ++j)
        {
            op.gainL += op.gainLStep;
            op.gainR += op.gainRStep;
            xL[j] += emitted[static_cast<std::size_t> (j)] * op.gainL;
            xR[j] += emitted[static_cast<std::size_t> (j)] * op.gainR;
        }
    }
}

} // namespace nyvel::fm
