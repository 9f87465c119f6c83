#include "fm/OperatorPhase.h"

#include "fm/Xorshift.h"

#include <algorithm>

namespace nyvel::fm
{

void wrapAround (Op& op, double p, double step) noexcept
{
    op.wrapped = p >= 1.0 || p < 0.0;
    if (p >= 1.0)
        op.wrapFraction = step > 0.0 ? std::min (wrapPhase (p) / step, 1.0) : 0.0;
    else if (p < 0.0)
        op.wrapFraction = -step > 0.0 ? std::min ((1.0 - wrapPhase (p)) / -step, 1.0) : 0.0;
    if (op.wrapped)
    {
        op.driftFrom = op.driftTo;
        op.driftTo = xorshiftBipolar (op.rng);
    }
    // NaN from a runaway modulation restarts the phase rather than sticking.
    op.phase = inUnit (wrapPhase (p));
}

} // namespace nyvel::fm
