/*
 * Turns an operator's phase and phase modulation into wave-table samples. fmWarp reshapes the
 * phase, readFrames interpolates one frame at up to 16 positions, and fmOpValues joins them,
 * blending two frames when morphing. prepareWarp caches the "Power" and "Crush" constants at
 * control rate; fmWarp recomputes them when given any other amount.
 */
#include "fm/OperatorWave.h"

#include "fm/WaveReadAvx2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
    // Example: amount 0.5 gives s = 2^3.5 ≈ 11.31 and c = 12; 11.31 is below 11.5, so 11 steps.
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
            // The split point runs from 0.05 to 0.95. The first half of the table fills [0, m) and
            // the second fills [m, 1), so at a = 0.5, m = 0.725 maps to 0.5.
            const double m = 0.5 + 0.45 * a;
            return p < m ? 0.5 * p / m : 0.5 + 0.5 * (p - m) / (1.0 - m);
        }

        case 2: // Arc
        {
            const double q = p - 0.9 * a * std::sin (2.0 * std::numbers::pi * p) / (2.0 * std::numbers::pi);
            // The map is monotone for |a| ≤ 1, so only rounding at the ends can leave [0, 1).
            if (q >= 1.0)
                return belowOne;
            return q < 0.0 ? 0.0 : q;
        }

        case 3: // Power
            return std::pow (p, prepared ? op.warpPower : powerExponent (a));

        case 4: // Fold
        {
            // A triangle from 0 to 1 and back to 0. At b = 1 the table is read forwards, then
            // backwards, within one cycle.
            const double t = p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
            const double q = p + (t - p) * b;
            return q >= 1.0 ? belowOne : q;
        }

        case 5: // Sync
            return wrapPhase (p * (1.0 + 7.0 * b));

        case 6: // Reso
            // Gain falls across the cycle and reaches 0 at its end once b ≥ 0.25.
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
            // Example: a = 0.5 gives s = 11, and p = 0.3 snaps to 3/11 ≈ 0.273. The blend is full
            // from b = 0.125.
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

void readFrames (const float* frame, int size, const double* x, double* values, int n, InstructionSet instructions) noexcept
{
    constexpr int most = 16;
    // The arrays below hold only 16 entries, and the int conversion needs small positions. Either
    // case sends every position through readFrame instead.
    int outside = n > most ? 1 : 0;
    for (int j = 0; j < n; ++j)
        outside |= std::abs (x[j]) < 1.0e9 ? 0 : 1; // NaN too goes the long way
    if (outside != 0)
    {
        for (int j = 0; j < n; ++j)
            values[j] = readFrame (frame, size, x[j]);
        return;
    }

    int first = 0;
    if (instructions == InstructionSet::Avx2)
    {
        readFramesAvx2 (frame, size, x, values, n);
        // The AVX2 reader covers whole groups of four positions; the scalar stages finish the last
        // n % 4.
        first = n - n % 4;
    }

    // Exactly readFrame's steps, a stage at a time.
    std::array<int, most> index;
    std::array<float, most> f;
    for (int j = first; j < n; ++j)
    {
        const auto truncated = static_cast<int> (x[j]);
        // This floors by truncating and then correcting for negatives. For x = -2.5, truncation
        // gives -2, which exceeds x, so whole becomes -3 and f becomes 0.5.
        const int whole = truncated - static_cast<int> (static_cast<double> (truncated) > x[j]);
        f[static_cast<std::size_t> (j)] = static_cast<float> (x[j] - static_cast<double> (whole));
        index[static_cast<std::size_t> (j)] = whole & (size - 1);
    }

    std::array<std::array<float, 4>, most> taps;
    for (int j = first; j < n; ++j)
        std::memcpy (taps[static_cast<std::size_t> (j)].data(), frame + index[static_cast<std::size_t> (j)], sizeof (taps[0]));

    for (int j = first; j < n; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        float value;
        catmullRom (taps[ju][0], taps[ju][1], taps[ju][2], taps[ju][3], f[ju], value);
        values[j] = value;
    }
}

void fmOpValues (const Op& op, const double* phase, const double* pm, double* values, int n,
                 InstructionSet instructions) noexcept
{
    constexpr int most = 16;
    const int count = std::min (n, most);
    const double size = op.tableSize;
    std::array<double, most> x;
    std::array<double, most> gain;
    for (int j = 0; j < count; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        gain[ju] = 1.0;
        // Without a warp, the unwrapped position goes straight in, and readFrames' index mask
        // wraps it. With pmAfterWarp, the warp sees the bare phase and the modulation is added
        // after it. Otherwise the wrapped sum is warped.
        if (op.warpType == 0)
            x[ju] = size * (phase[j] + pm[j]);
        else if (op.pmAfterWarp)
            x[ju] = size * wrapPhase (pm[j] + fmWarp (op.warpType, phase[j], op.warpAmount, op, gain[ju]));
        else
            x[ju] = size * fmWarp (op.warpType, wrapPhase (phase[j] + pm[j]), op.warpAmount, op, gain[ju]);
    }

    readFrames (op.table + op.frameA, op.tableSize, x.data(), values, count, instructions);
    if (op.morphing)
    {
        std::array<double, most> other;
        readFrames (op.table + op.frameB, op.tableSize, x.data(), other.data(), count, instructions);
        for (int j = 0; j < count; ++j)
            values[j] += (other[static_cast<std::size_t> (j)] - values[j]) * op.morphFraction;
    }
    for (int j = 0; j < count; ++j)
        values[j] *= gain[static_cast<std::size_t> (j)];
}

} // namespace nyvel::fm
