#pragma once

#include "fm/InstructionSet.h"
#include "fm/Operator.h"

#include <cmath>

namespace nyvel::fm
{

// x − floor(x). Phases stay small, so the common case truncates through an integer instead of
// calling floor; huge values, infinities and NaN take the library path (NaN stays NaN).
inline double wrapPhase (double x) noexcept
{
    if (std::abs (x) < 4.0e15)
    {
        double whole = static_cast<double> (static_cast<long long> (x));
        if (whole > x)
            whole -= 1.0;
        return x - whole;
    }
    return x - std::floor (x);
}

// Warped phase for warp `type` (kWarps) at `amount` (-1 to 1): [0, 1) onto [0, 1). The warps
// that also shape the level ("Reso", "Width") multiply `gain`. Unknown types act as "Off".
double fmWarp (int type, double phase, double amount, const Op& op, double& gain) noexcept;

// Control-rate constants of the "Power" and "Crush" warps for op.warpAmount, so fmWarp needs
// no pow per sample.
void prepareWarp (Op& op) noexcept;

// The Catmull-Rom cubic through taps y0..y3 at fraction f, of one value or of compiler vectors
// of them, in single precision: the tables hold floats, so double arithmetic would only carry
// their own rounding further. Every reader goes through this one order of operations, so every
// instruction set gives the same values.
template <typename T>
[[gnu::always_inline]] inline void catmullRom (const T& y0, const T& y1, const T& y2, const T& y3, const T& f, T& out) noexcept
{
    // The coefficients do not wait for f; evaluating in two halves shortens the chain.
    const T c1 = 0.5f * (y2 - y0);
    const T c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const T c3 = 0.5f * (3.0f * (y1 - y2) + y3 - y0);
    out = (y1 + c1 * f) + (f * f) * (c2 + c3 * f);
}

// Catmull-Rom read of one guarded frame (N + 3 samples, N a power of two) at position x in
// samples. The index wraps into [0, N) whatever x is, so phases need no wrapping first; a
// position too large to carry a fraction (or NaN from a runaway modulation) reads position 0,
// so the index can never leave the frame.
[[gnu::always_inline]] inline double readFrame (const float* frame, int size, double x) noexcept
{
    if (! (std::abs (x) < 4.0e15))
        x = 0.0;
    auto whole = static_cast<long long> (x);
    double floorX = static_cast<double> (whole);
    if (floorX > x)
    {
        floorX -= 1.0;
        --whole;
    }
    const auto f = static_cast<float> (x - floorX);
    const float* y = frame + (whole & (size - 1));
    float value;
    catmullRom (y[0], y[1], y[2], y[3], f, value);
    return value;
}

// One table sample of an operator at `phase` with phase modulation `pm` (cycles): warped,
// interpolated, blended between its two frames and scaled by the warp's gain.
[[gnu::always_inline]] inline double fmOpValue (const Op& op, double phase, double pm) noexcept
{
    const double size = op.tableSize;
    double gain = 1.0;
    double x;
    if (op.warpType == 0)
    {
        x = size * (phase + pm);
    }
    else if (op.pmAfterWarp)
    {
        x = size * wrapPhase (pm + fmWarp (op.warpType, phase, op.warpAmount, op, gain));
    }
    else
    {
        x = size * fmWarp (op.warpType, wrapPhase (phase + pm), op.warpAmount, op, gain);
    }

    double v = readFrame (op.table + op.frameA, op.tableSize, x);
    if (op.morphing)
        v += (readFrame (op.table + op.frameB, op.tableSize, x) - v) * op.morphFraction;
    return v * gain;
}

// readFrame at n (at most 16) positions, in loops the compiler can run two or more at a time,
// or eight at a time with the wider instructions. Every set gives the same values.
void readFrames (const float* frame, int size, const double* x, double* values, int n,
                 InstructionSet instructions) noexcept;

// fmOpValue at n (at most 16) phases and modulations, for a warp that reads nothing the phase
// changes as it moves (any but "Drift").
void fmOpValues (const Op& op, const double* phase, const double* pm, double* values, int n,
                 InstructionSet instructions) noexcept;

} // namespace nyvel::fm
