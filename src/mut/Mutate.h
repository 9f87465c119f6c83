#pragma once

#include "mut/Directions.h"
#include "patch/Patch.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace nyvel::veltrin
{

// How the caller steers one search.
struct MutateControl
{
    // Raised by the caller to abandon the search; it is looked at between candidates and
    // inside every render, so the search returns within a few milliseconds.
    const std::atomic<bool>* stop = nullptr;
    // Renders the three judge notes one after another on the calling thread instead of on
    // three threads; the result is the same either way.
    bool renderOnCallingThread = false;
};

// One MUTATE step: a new, normalised variation of `base` that moves along the asked
// directions by about `strength` (1 = one clear step). `amount` (0 ... 1) sets how far each
// candidate strays, `chaos` (0 ... 1) how often its structure changes and how freely its
// brightness may drift when brightness was not asked for. `seed` is advanced so the next
// click explores anew; the same inputs always give the same patch.
//
// Returns nothing, with `seed` untouched, only when `control.stop` was raised.
std::optional<fm::Patch> mutateDirected (const fm::Patch& base, double amount, const mut::Directions& dirs,
                                         std::uint32_t& seed, double strength, double chaos,
                                         const MutateControl& control = {});

} // namespace nyvel::veltrin
