#include "fm/OperatorWave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::fm
{
namespace
{
constexpr double belowOne = 0.999999;

double powerExponent (double amount) noexcept
{
    return std::pow (2.0, 2.5 * amount);
}

// 2^(6 − 5b) rounded half up: 64 steps at amount 0 down to 2 at full amount.
double crushSteps (double amount) noexcept
{
    const double s = std::pow (2.0, 6.0 - 5.0 * std::abs (amount));
    const double c = std::ceil (s);
    return s < c - 0.5 ? c - 1.0 : c;
}
} // namespace

void prepareWarp (Op& op) noexcept
{
    op.warpPower = powerExponent (op.warpAmount);
    op.warpSteps = crushSteps (op.warpAmount);
}

double fmWarp (int type, double p, double a, const Op& op, double& gain) noexcept
{
    const double b = std::abs (a);
    // The control step prepared these for the operator's own amount.
    const bool prepared = a == op.warpAmount;

    switch (type)
    {
        case 1: // Skew
        {
            const double m = 0.5 + 0.45 * a;
            return p < m ? 0.5 * p / m : 0.5 + 0.5 * (p - m) / (1.0 - m);
        }

        case 2: // Arc
        {
            const double q = p - 0.9 * a * std::sin (2.0 * std::numbers::pi * p) / (2.0 * std::numbers::pi);
            if (q >= 1.0)
                return belowOne;
            return q < 0.0 ? 0.0 : q;
        }

        case 3: // Power
            return std::pow (p, prepared ? op.warpPower : powerExponent (a));

        case 4: // Fold
        {
            const double t = p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
            const double q = p + (t - p) * b;
            return q >= 1.0 ? belowOne : q;
        }

        case 5: // Sync
            return wrapPhase (p * (1.0 + 7.0 * b));

        case 6: // Reso
            gain *= 1.0 - std::min (4.0 * b, 1.0) * p;
            return wrapPhase (p * (1.0 + 15.0 * b));

        case 7: // Width
        {
            const double w = 1.0 - 0.95 * b;
            if (p >= w)
            {
                gain = 0.0;
                return 0.0;
            }
            return p / w;
        }

        case 8: // Crush
        {
            const double s = prepared ? op.warpSteps : crushSteps (a);
            const double q = std::floor (p * s) / s;
            return p + (q - p) * std::min (8.0 * b, 1.0);
        }

        case 9: // Drift
        {
            const double r = op.driftFrom + (op.driftTo - op.driftFrom) * p * p * (3.0 - 2.0 * p);
            return wrapPhase (p + 0.25 * b * r);
        }

        default: // Off, and any number outside the list
            return p;
    }
}

} // namespace nyvel::fm
