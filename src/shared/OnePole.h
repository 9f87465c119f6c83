#pragma once

#include <algorithm>
#include <cmath>

namespace nyvel
{

// A value that glides toward its target by a fixed fraction of the remaining distance each
// sample: the one-pole smoothing every audible knob, mix and gain goes through.
class OnePole
{
public:
    constexpr OnePole (double start, double fraction) noexcept
        : current (start), goal (start), coef (fraction) {}

    // The fraction per sample that gives a time constant of `seconds` at `sampleRate`.
    static double fractionFor (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
    }

    void setFraction (double fraction) noexcept { coef = fraction; }
    void setTarget (double target) noexcept { goal = target; }
    // Value and target at once, no glide.
    void jump (double value) noexcept { current = goal = value; }
    void settle() noexcept { current = goal; }

    // `samples` steps at once, in closed form, for stretches where nothing reads the glide
    // sample by sample. Differs from stepping only by rounding; a glide that ends within
    // rounding of its target lands on it, as stepping does.
    void skip (int samples) noexcept
    {
        if (samples <= 0 || current == goal)
            return;
        current = goal + (current - goal) * std::pow (1.0 - coef, samples);
        if (std::abs (current - goal) <= 1e-15 * std::max (1.0, std::abs (goal)))
            current = goal;
    }

    // One sample's step; returns the new value.
    double next() noexcept
    {
        current += (goal - current) * coef;
        return current;
    }

    double value() const noexcept { return current; }
    double target() const noexcept { return goal; }
    bool settled() const noexcept { return current == goal; }

private:
    double current;
    double goal;
    double coef;
};

} // namespace nyvel
