#pragma once

#include "banks/Spectrum.h"

#include <cstdint>

namespace nyvel::mut
{

// The seeded generator of all mutation code: the same mulberry32 step the wave banks use,
// so one seed gives the same draws wherever it is used.
class Mulberry
{
public:
    explicit Mulberry (std::uint32_t seed) : rng (seed) {}

    // Next value in [0, 1).
    double operator()() { return rng.draw(); }

private:
    fm::Rng rng;
};

// One standard normal value from two draws (Box-Muller, cosine branch).
double gauss (Mulberry& rng);

// How often structural changes happen: 2^(4·(chaos − 0.5)), so 0.25 at chaos 0, 1 at 0.5 and 4
// at 1. Chaos is clamped to [0, 1]; NaN stays NaN so every probability built from it fails.
double chaosRate (double chaos);

// The linear congruential step that advances a caller's seed before each use.
constexpr std::uint32_t nextSeed (std::uint32_t seed)
{
    return seed * 1664525u + 1013904223u;
}

} // namespace nyvel::mut
