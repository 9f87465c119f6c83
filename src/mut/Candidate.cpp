/*
 * Builds one search candidate from a base patch as a fixed chain: locked continuous mutation,
 * structural variation, optional calming and carrier shortening, then keepClean, which pulls risky
 * results back toward the base. Each stage draws from its own seed, made by stepping the caller's
 * seed with nextSeed, so equal inputs give the same candidate. Comparisons with the base use a
 * normalised copy wrapped in a read-only Network, while a second Network edits the candidate in
 * place.
 */
#include "mut/Candidate.h"

#include "mut/Mulberry.h"
#include "mut/Network.h"
#include "patch/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace nyvel::mut
{

namespace
{

using fm::EnvField;
using fm::LfoField;
using fm::MatrixField;

LockList makeMutLock()
{
    // Two shared entries come first, then seven paths per operator such as "ops.0.ratio", so the
    // list holds 2 + 7·kOps entries.
    LockList list { "pitchEnv.", "character.drift" };
    for (int k = 0; k < Network::kOps; ++k)
        for (const char* field : { "ratio", "fine", "fixed", "keytrack", "env.l0", "env.l3", "mode" })
            list.push_back ("ops." + std::to_string (k) + "." + field);
    return list;
}

// Shorter carrier releases and decays, and no higher sustain than the base's.
void shortenCarriers (fm::Patch& cand, const fm::Patch& base, double amount, std::uint32_t seed)
{
    Network net (cand);
    fm::Patch reference = base;
    fm::normalize (reference);
    const Network ref (reference);
    Mulberry g (seed);
    const double a = std::clamp (amount, 0.0, 1.0);
    for (int k = 0; k < Network::kOps; ++k)
    {
        // Only operators mixed into A above 0.05 are shortened; the negated test also skips a NaN
        // level.
        if (! (net.mixA (k) > 0.05))
            continue;
        // With amount 1 the release shrinks by 8 to 64 times and the decay, below, by 2 to 8
        // times; amount 0 leaves both unchanged.
        net.envField (k, EnvField::release) *= std::exp2 (-a * (3.0 + 3.0 * g()));
        net.envField (k, EnvField::decay) *= std::exp2 (-a * (1.0 + 2.0 * g()));
        net.envField (k, EnvField::sustain) = std::min (net.envField (k, EnvField::sustain), ref.envField (k, EnvField::sustain));
    }
    fm::normalize (cand);
}

int lfoWave (const Network& net, int lfo)
{
    return (int) std::floor (net.value (fm::idx().lfo[(std::size_t) lfo] + LfoField::wave) + 0.5);
}

// Saw, square and sample-and-hold waves: audible steps on most destinations.
bool hardEdged (int wave)
{
    return wave >= 2 && wave <= 5;
}

// Whether the LFO (source number `source`) drives a destination on which a hard-edged wave
// clicks or jumps; filter, drive and LFO-rate destinations take it smoothly.
bool drivesSensitiveDest (const Network& net, int source)
{
    static const std::array<int, 6> kTolerant { fm::destIndex ("none"), fm::destIndex ("cutoff"), fm::destIndex ("reso"),
                                                fm::destIndex ("drive"), fm::destIndex ("lfo1Rate"), fm::destIndex ("lfo2Rate") };
    for (const int slot : fm::idx().matrix)
    {
        const bool uses = (int) net.value (slot + MatrixField::source) == source || (int) net.value (slot + MatrixField::via) == source;
        const int dest = (int) net.value (slot + MatrixField::dest);
        // A slot counts only with non-zero depth, and any destination outside the tolerant list is
        // enough to return true.
        if (uses && net.value (slot + MatrixField::depth) != 0.0
            && std::find (kTolerant.begin(), kTolerant.end(), dest) == kTolerant.end())
            return true;
    }
    return false;
}

} // namespace

const LockList& mutLock()
{
    // Built once, on first use, and shared by every caller.
    static const LockList kMutLock = makeMutLock();
    return kMutLock;
}

fm::Patch makeCandidate (const fm::Patch& base, double amount, std::uint32_t& seed, double chaos, bool calm, bool shorten)
{
    // Calm and shorten step the seed only when asked, so turning calm on changes the seed the
    // shortening stage gets.
    seed = nextSeed (seed);
    fm::Patch cand = fmMutate (base, amount, seed, mutLock(), chaos);
    seed = nextSeed (seed);
    fmBold (cand, base, amount, chaos, seed);
    fm::normalize (cand);
    if (calm)
    {
        seed = nextSeed (seed);
        fmCalm (cand, amount, seed, mutLock());
    }
    if (shorten)
    {
        seed = nextSeed (seed);
        shortenCarriers (cand, base, amount, seed);
    }
    keepClean (cand, base);
    return cand;
}

void keepClean (fm::Patch& cand, const fm::Patch& base)
{
    fm::normalize (cand);
    fm::Patch reference = base;
    fm::normalize (reference);
    Network net (cand);
    const Network ref (reference);
    const fm::Idx& ix = fm::idx();

    // The era value never rises and is capped at the base's value or 0.5, whichever is larger:
    // base 0.2 caps it at 0.5, base 0.8 at 0.8.
    net.value (ix.era) = std::min (net.value (ix.era), std::max (ref.value (ix.era), 0.5));

    for (int k = 0; k < Network::kOps; ++k)
    {
        if (! net.carrier (k))
            continue;
        double& release = net.envField (k, EnvField::release);
        const double before = ref.envField (k, EnvField::release);
        // A carrier the base also had may keep a release outside 0.06 … 6 as far as the base's
        // own: base 9 gives [0.06, 9], base 0.02 gives [0.02, 6].
        if (ref.carrier (k))
            release = std::clamp (release, std::min (0.06, before), std::max (6.0, before));
        else
            release = std::clamp (release, 0.06, 6.0);
    }

    const std::array<int, 2> lfoSources { fm::sourceIndex ("lfo1"), fm::sourceIndex ("lfo2") };
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        const int wave = lfoWave (net, lfo);
        // The base's raw wave value is restored only when the candidate's wave is hard-edged, the
        // base's was not, and this LFO reaches a sensitive destination.
        if (hardEdged (wave) && ! hardEdged (lfoWave (ref, lfo)) && drivesSensitiveDest (net, lfoSources[(std::size_t) lfo]))
            net.value (ix.lfo[(std::size_t) lfo] + LfoField::wave) = ref.value (ix.lfo[(std::size_t) lfo] + LfoField::wave);
    }
}

} // namespace nyvel::mut
