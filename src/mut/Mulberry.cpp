/*
 * Normal draws by Box-Muller and the chaos-to-rate mapping.
 */
#include "mut/Mulberry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::mut
{

double gauss (Mulberry& rng)
{
    const double u1 = rng();
    const double u2 = rng();
    // The 1e-12 keeps the log finite when u1 is 0.
    return std::sqrt (-2.0 * std::log (u1 + 1e-12)) * std::cos (2.0 * std::numbers::pi * u2);
}

double chaosRate (double chaos)
{
    return std::exp2 (4.0 * (std::clamp (chaos, 0.0, 1.0) - 0.5));
}

} // namespace nyvel::mut
