#pragma once

#include "mut/Variation.h"
#include "patch/Patch.h"

#include <cstdint>

namespace nyvel::mut
{

// Settings the continuous variation leaves alone while searching: pitch, tuning, key tracking,
// operator modes, envelope start and end levels and drift. Retuning is fmBold's job.
const LockList& mutLock();

// One search candidate from `base`: a continuous variation, a structural one, the asked
// direction moves (`calm` reduces movement, `shorten` shortens the carriers) and a clean-up.
// Advances `seed` once per stage.
fm::Patch makeCandidate (const fm::Patch& base, double amount, std::uint32_t& seed, double chaos, bool calm, bool shorten);

// Structural variation of the operator network in place: musically safe retuning, stronger,
// weaker, new and removed connections, feedback and new envelope shapes, then caps that keep
// depths, feedback, loops, odd operators and hard sync from breaking the sound of `base`.
void fmBold (fm::Patch& cand, const fm::Patch& base, double amount, double chaos, std::uint32_t seed);

// Undoes changes that tend to sound broken compared with `base`: heavy lo-fi, extreme carrier
// releases and hard-edged LFO waves on pitch-like destinations.
void keepClean (fm::Patch& cand, const fm::Patch& base);

} // namespace nyvel::mut
