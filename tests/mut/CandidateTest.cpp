/*
 * Tests for the candidate makers in mut: the lock list of fields that mutation leaves alone, plus
 * `fmBold`, `keepClean` and `makeCandidate`. Patches are read and written by dotted field name
 * through the test field helpers. Here routing.a.m.<4s+d> is read as the depth at which operator s
 * modulates operator d, and ops.<k>.sync.source names the operator k syncs to, with -1 meaning
 * none. `reaches` walks this graph, and `hasLoop` looks for cycles in it. Seeds are looped so each
 * check holds over many random choices.
 */
#include "mut/Candidate.h"
#include "mut/Mulberry.h"
#include "patch/ParamSpec.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace nyvel::mut
{
namespace
{

using test::field;
using test::setField;

std::string op (int k, const std::string& rest)
{
    return "ops." + std::to_string (k) + "." + rest;
}

// Reads the depth at which s modulates d, using the 4*s+d slot layout; for example, s=1, d=2 is
// slot 6.
double depth (const fm::Patch& p, int s, int d)
{
    return field (p, "routing.a.m." + std::to_string (4 * s + d));
}

// Whether operator a reaches b along routing-A modulation (self-feedback aside) or hard sync.
bool reaches (const fm::Patch& p, int a, int b)
{
    // Grows the set of operators reachable from a until a pass adds none. An edge e→j exists when
    // e modulates j with positive depth or when j's sync source is e. At most four passes add
    // anything, because each one adds at least one of four operators.
    std::array<bool, 4> seen {};
    seen[(std::size_t) a] = true;
    for (bool grew = true; grew;)
    {
        grew = false;
        for (int e = 0; e < 4; ++e)
            for (int j = 0; j < 4; ++j)
                if (seen[(std::size_t) e] && ! seen[(std::size_t) j] && j != e
                    && (depth (p, e, j) > 0.0 || (int) field (p, op (j, "sync.source")) == e))
                    seen[(std::size_t) j] = grew = true;
    }
    return seen[(std::size_t) b];
}

bool harmonic (const fm::Patch& p, int k)
{
    // An operator counts as harmonic when its effective ratio, snapped first if ratioSnap is set,
    // is a multiple of 0.5 within 1e-6. For example, 1.5 gives 2r = 3 and passes, while 1.37 gives
    // 2.74 and fails.
    const double r = field (p, op (k, "ratioSnap")) != 0.0 ? fm::snapRatio (field (p, op (k, "ratio"))) : field (p, op (k, "ratio"));
    return std::abs (2.0 * r - std::round (2.0 * r)) < 1e-6;
}

bool hasLoop (const fm::Patch& p)
{
    // A loop is a positive edge s→d, with s ≠ d, where d leads back to s. Depths k→k, which are
    // self-feedback, are not counted.
    for (int s = 0; s < 4; ++s)
        for (int d = 0; d < 4; ++d)
            if (s != d && depth (p, s, d) > 0.0 && reaches (p, d, s))
                return true;
    return false;
}

// One carrier alone: operator 0, nothing modulating it.
fm::Patch lonelyCarrier()
{
    fm::Patch p = fm::defaultPatch();
    // By the 4*s+d layout, slots 4, 9 and 14 are the depths 1→0, 2→1 and 3→2.
    for (const int slot : { 4, 9, 14 })
        setField (p, "routing.a.m." + std::to_string (slot), 0.0);
    return p;
}

TEST (MutLock, ListsPitchDriftAndTheOperatorsTuning)
{
    const LockList& lock = mutLock();
    // The list starts with a pitchEnv prefix and drift. Then come seven fields per operator for
    // operators 0 to 3: ops.0 covers indices 2 to 8, and ops.3.mode ends the list at index 29.
    ASSERT_EQ (lock.size(), 30u);
    EXPECT_EQ (lock[0], "pitchEnv.");
    EXPECT_EQ (lock[1], "character.drift");
    EXPECT_EQ (lock[2], "ops.0.ratio");
    EXPECT_EQ (lock[8], "ops.0.mode");
    EXPECT_EQ (lock[29], "ops.3.mode");
    // The same list object is returned on every call.
    EXPECT_EQ (&mutLock(), &lock);
}

TEST (FmBold, AmountZeroOnlyAppliesTheCaps)
{
    const fm::Patch base = fm::defaultPatch();
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        fm::Patch cand = base;
        // With amount 0, a default patch comes out unchanged for every seed.
        fmBold (cand, base, 0.0, 1.0, seed);
        EXPECT_EQ (cand.values, base.values) << seed;
    }

    // The caps still act: a depth above the clean limit falls back to the base's.
    fm::Patch deep = base;
    setField (deep, "routing.a.m.4", 1.0);
    fmBold (deep, base, 0.0, 0.5, 1);
    EXPECT_DOUBLE_EQ (depth (deep, 1, 0), 0.8);
}

TEST (FmBold, AFreshModulatorIsAudibleAndLoopsNeverAppear)
{
    const fm::Patch base = lonelyCarrier();
    int added = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        fm::Patch cand = base;
        // Any operator that ends up modulating carrier 0 must be loud enough (level at least 0.6),
        // free of sync, and no deeper than 0.8.
        fmBold (cand, base, 1.0, 1.0, seed);
        ASSERT_FALSE (hasLoop (cand)) << seed;
        for (int s = 1; s < 4; ++s)
        {
            if (! (depth (cand, s, 0) > 0.0))
                continue;
            ++added;
            EXPECT_GE (field (cand, op (s, "level")), 0.6) << seed;
            EXPECT_EQ (field (cand, op (s, "sync.source")), -1.0) << seed;
            EXPECT_LE (depth (cand, s, 0), 0.8) << seed;
        }
    }
    // At least 20 additions over 200 seeds ensure the checks above actually ran.
    EXPECT_GT (added, 20);
}

TEST (FmBold, KeepsTheNetworkCleanOverManySeeds)
{
    fm::Patch base = fm::defaultPatch();
    // The base also has an inharmonic operator 3, a second carrier 1 at mix 0.5, and a long
    // release on operator 1.
    setField (base, "routing.a.m.6", 0.3); // 1 → 2 as well as 2 → 1: a loop the base already has
    setField (base, op (2, "bank"), 4);
    setField (base, op (3, "ratio"), 1.37);
    setField (base, op (3, "ratioSnap"), 0);
    setField (base, "routing.a.mix.1", 0.5);
    setField (base, op (1, "env.release"), 9.0);
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        fm::Patch cand = fmMutate (base, 1.0, seed, mutLock(), 1.0);
        // fmBold runs on an already mutated patch with the following seed, as a full mutation step
        // would.
        fmBold (cand, base, 1.0, 1.0, nextSeed (seed));
        // The inharmonic operator 3 was not heard and must not become heard unless retuned.
        if (! harmonic (cand, 3))
        {
            EXPECT_EQ (field (cand, "routing.a.mix.3"), 0.0) << seed;
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_LE (depth (cand, k, k), std::max (0.8, depth (base, k, k))) << seed;
        // Only the loop the base had may remain.
        for (int s = 0; s < 4; ++s)
            for (int d = 0; d < 4; ++d)
                if (s != d && depth (cand, s, d) > 0.0 && ! (depth (base, s, d) > 0.0))
                {
                    EXPECT_FALSE (reaches (cand, d, s)) << seed << ": " << s << " -> " << d;
                }
    }
}

TEST (FmBold, InharmonicCarrierOfTheBaseStaysACarrier)
{
    fm::Patch base = fm::defaultPatch();
    setField (base, op (0, "ratio"), 1.41);
    setField (base, op (0, "ratioSnap"), 0);
    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        fm::Patch cand = base;
        fmBold (cand, base, 1.0, 1.0, seed);
        // Operator 0 keeps its full mix of 1.0 whatever the seed.
        EXPECT_EQ (field (cand, "routing.a.mix.0"), 1.0) << seed;
    }
}

TEST (FmBold, NewHardSyncNeedsAHarmonicSourceWithoutLoop)
{
    fm::Patch base = fm::defaultPatch();
    fm::Patch cand = base;
    // Operator 1 modulates 0, so 0 syncing 1 would close a loop; 3 syncing 2 from a harmonic
    // ratio is fine; 2 syncing 3 at an inharmonic ratio is not.
    setField (cand, op (1, "sync.source"), 0);
    setField (cand, op (0, "sync.source"), 3);
    fmBold (cand, base, 0.0, 0.5, 1);
    EXPECT_EQ (field (cand, op (0, "sync.source")), 3.0);
    EXPECT_EQ (field (cand, op (1, "sync.source")), -1.0);

    fm::Patch odd = base;
    setField (odd, op (3, "ratio"), 1.37);
    setField (odd, op (3, "ratioSnap"), 0);
    fm::Patch oddCand = odd;
    setField (oddCand, op (2, "sync.source"), 3);
    fmBold (oddCand, odd, 0.0, 0.5, 1);
    EXPECT_EQ (field (oddCand, op (2, "sync.source")), -1.0);
}

TEST (KeepClean, HardEdgedLfoLeavesPitchButMayStayOnTheFilter)
{
    fm::Patch base = fm::defaultPatch();
    setField (base, "matrix.0.source", 1); // lfo1
    setField (base, "matrix.0.dest", 3);   // pitch
    setField (base, "matrix.0.depth", 0.2);
    fm::Patch cand = base;
    setField (cand, "lfo1.wave", 4); // Square
    keepClean (cand, base);
    // The hard wave is reset to 0 while lfo1 drives pitch through matrix slot 0.
    EXPECT_EQ (field (cand, "lfo1.wave"), 0.0);

    fm::Patch filterBase = base;
    setField (filterBase, "matrix.0.dest", 4); // cutoff
    fm::Patch filterCand = filterBase;
    setField (filterCand, "lfo1.wave", 4);
    keepClean (filterCand, filterBase);
    // With the slot aimed at the cutoff instead, the same wave is kept.
    EXPECT_EQ (field (filterCand, "lfo1.wave"), 4.0);

    // Through "via" with a zero depth the LFO drives nothing.
    fm::Patch viaBase = base;
    setField (viaBase, "matrix.0.source", 6);
    setField (viaBase, "matrix.0.via", 2);
    fm::Patch viaCand = viaBase;
    setField (viaCand, "lfo2.wave", 5);
    keepClean (viaCand, viaBase);
    // In this routing, lfo2's wave is reset as well.
    EXPECT_EQ (field (viaCand, "lfo2.wave"), 0.0);
    setField (viaBase, "matrix.0.depth", 0.0);
    viaCand = viaBase;
    setField (viaCand, "lfo2.wave", 5);
    keepClean (viaCand, viaBase);
    // With the slot's depth at zero, lfo2's wave is left as set.
    EXPECT_EQ (field (viaCand, "lfo2.wave"), 5.0);
}

TEST (KeepClean, ClampsCarrierReleasesAndLoFi)
{
    fm::Patch base = fm::defaultPatch();
    setField (base, op (0, "env.release"), 9.0);
    setField (base, "character.era", 0.2);
    fm::Patch cand = base;
    setField (cand, op (0, "env.release"), 12.0);
    setField (cand, "routing.a.mix.1", 0.4); // a new carrier
    setField (cand, op (1, "env.release"), 10.0);
    setField (cand, "character.era", 0.9);
    keepClean (cand, base);
    // Carrier 0's release may not rise above the base's 9.0.
    EXPECT_EQ (field (cand, op (0, "env.release")), 9.0);
    // The new carrier's release is cut from 10 to 6, and the lo-fi era from 0.9 to 0.5.
    EXPECT_EQ (field (cand, op (1, "env.release")), 6.0);
    EXPECT_EQ (field (cand, "character.era"), 0.5);

    fm::Patch snappy = base;
    setField (snappy, op (0, "env.release"), 0.01);
    keepClean (snappy, base);
    // A carrier release below the floor is raised to 0.06.
    EXPECT_EQ (field (snappy, op (0, "env.release")), 0.06);
}

TEST (MakeCandidate, IsAPureFunctionOfItsInputsAndAdvancesTheSeed)
{
    const fm::Patch base = fm::defaultPatch();
    struct Flags
    {
        bool calm, shorten;
        int advances;
    };
    // The seed advances twice per call, plus once more for calm and once more for shorten.
    for (const Flags f : { Flags { false, false, 2 }, Flags { true, false, 3 }, Flags { false, true, 3 }, Flags { true, true, 4 } })
    {
        std::uint32_t a = 17, b = 17;
        const fm::Patch first = makeCandidate (base, 0.8, a, 0.5, f.calm, f.shorten);
        const fm::Patch second = makeCandidate (base, 0.8, b, 0.5, f.calm, f.shorten);
        // The same inputs and seed give identical patches.
        EXPECT_EQ (first.values, second.values);
        std::uint32_t expected = 17;
        for (int i = 0; i < f.advances; ++i)
            expected = nextSeed (expected);
        EXPECT_EQ (a, expected);
    }
}

TEST (MakeCandidate, ShortenCutsCarrierTails)
{
    fm::Patch base = fm::defaultPatch();
    setField (base, op (0, "env.release"), 2.0);
    int shortened = 0;
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        std::uint32_t plainSeed = seed, shortSeed = seed;
        const fm::Patch plain = makeCandidate (base, 1.0, plainSeed, 0.5, false, false);
        const fm::Patch shorter = makeCandidate (base, 1.0, shortSeed, 0.5, false, true);
        // Both may meet the 0.06 s floor of a carrier's release.
        EXPECT_LE (field (shorter, op (0, "env.release")), field (plain, op (0, "env.release"))) << seed;
        // Counts the seeds where shortening made the release strictly shorter, not just equal at
        // the floor.
        shortened += field (shorter, op (0, "env.release")) < field (plain, op (0, "env.release"));
        EXPECT_LE (field (shorter, op (0, "env.sustain")), field (base, op (0, "env.sustain"))) << seed;
    }
    // At least 15 of the 20 seeds must actually shorten the release.
    EXPECT_GE (shortened, 15);
}

} // namespace
} // namespace nyvel::mut
