#pragma once

#include "patch/Patch.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::mut
{

// Path prefixes; a setting whose path starts with one of them is locked (the empty string
// locks everything).
using LockList = std::vector<std::string>;

// A random variation of every unlocked setting of `p`, `amount` 0 ... 1 setting how often and
// how far values move and `chaos` how often discrete choices are redrawn. Voice settings, the
// name, matrix, macros, routing B and the output level are never touched. The main carrier
// stays audible and a low-pass filter stays open. The result is normalised.
fm::Patch fmMutate (const fm::Patch& p, double amount, std::uint32_t seed, const LockList& locked, double chaos);

// Calms movement in place: scales down drift, chorus depth and the depth of matrix slots fed
// by the LFOs or the random source. Not normalised.
void fmCalm (fm::Patch& p, double amount, std::uint32_t seed, const LockList& locked);

// False when an operator heard in `cand` has a release or decay more than four times the
// reference's (a floor of 0.05 s on the reference, a ceiling of 6 s on the limit).
bool fmEnvTailOk (const fm::Patch& cand, const fm::Patch& ref);

// s contains t / s ends with t.
bool has (std::string_view s, std::string_view t);
bool ends (std::string_view s, std::string_view t);

} // namespace nyvel::mut
