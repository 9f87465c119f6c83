#pragma once

#include "fm/Operator.h"
#include "fm/OperatorWave.h"

namespace nyvel::fm
{

// The phase itself inside [0, 1); anything else (NaN included) reads as 0.
inline double inUnit (double phase) noexcept
{
    return phase >= 0.0 && phase < 1.0 ? phase : 0.0;
}

// The phase left [0, 1) by `step`: notes the wrap, where in the sample it fell, and draws the
// next "Drift" random.
void wrapAround (Op& op, double p, double step) noexcept;

// Moves the phase on by `step` cycles.
inline void advancePhase (Op& op, double step) noexcept
{
    const double p = op.phase + step;
    if (p >= 0.0 && p < 1.0)
    {
        op.wrapped = false;
        op.phase = p;
        return;
    }
    wrapAround (op, p, step);
}

// The operator's raw output `y` enters its one-sample delay line; returns what leaves it.
inline double emit (Op& op, double y, double previous = 0.0, double now = 0.0, double next = 0.0) noexcept
{
    op.beforeLast = op.last;
    op.last = y;
    const double emitted = op.pending + previous;
    op.pending = y + now + op.carry;
    op.carry = next;
    return emitted;
}

} // namespace nyvel::fm
