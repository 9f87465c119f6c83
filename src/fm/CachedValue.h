#pragma once

#include <limits>

namespace nyvel::fm
{

// A function value kept with the argument it was computed for. Control steps mostly see the
// same pitches, pans and cutoffs as the step before, so each transcendental runs only when
// its argument moved.
struct CachedValue
{
    double argument = std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;

    template <typename Function>
    double get (double x, Function&& function) noexcept
    {
        if (x != argument)
        {
            argument = x;
            value = function (x);
        }
        return value;
    }
};

} // namespace nyvel::fm
