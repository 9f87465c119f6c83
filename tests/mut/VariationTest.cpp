/*
 * Tests the patch variation functions. fmMutate makes a seeded random variant of a patch at a
 * given amount, skipping locked paths, then applies fix-ups that keep the carrier audible, keep
 * the filter usable and leave the values normalised. fmCalm scales modulation depths down, and
 * fmEnvTailOk limits how long the heard envelope tails may grow compared with a reference.
 * changedPaths diffs two patches over the spec. busyPatch moves the never-varied groups away from
 * their defaults, so any change to them shows up.
 */
#include "mut/Candidate.h"
#include "mut/Variation.h"
#include "patch/ParamSpec.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace nyvel::mut
{
namespace
{

using test::field;
using test::setField;

// Paths whose value differs between two patches.
std::vector<std::string> changedPaths (const fm::Patch& a, const fm::Patch& b)
{
    // String rows are skipped because their index is a string slot, not a position in values.
    // Paths come out in spec order, which the expected vectors below rely on.
    std::vector<std::string> changed;
    for (const auto& row : fm::spec())
        if (row.kind != fm::String && a.values[(std::size_t) row.index] != b.values[(std::size_t) row.index])
            changed.push_back (row.path);
    return changed;
}

// A patch with everything that can move away from its default: matrix slots, macros,
// a second routing and unusual voice settings.
fm::Patch busyPatch()
{
    fm::Patch p = fm::defaultPatch();
    setField (p, "voice.mode", 1);
    setField (p, "voice.unison.voices", 2);
    setField (p, "matrix.0.source", 1);
    setField (p, "matrix.0.dest", 4);
    setField (p, "matrix.0.depth", 0.5);
    setField (p, "matrix.3.source", 8);
    setField (p, "matrix.3.dest", 3);
    setField (p, "matrix.3.depth", -0.4);
    setField (p, "matrix.5.source", 3);
    setField (p, "matrix.5.dest", 8);
    setField (p, "matrix.5.depth", 0.7);
    setField (p, "macros.2", 0.3);
    setField (p, "routing.b.m.6", 0.4);
    setField (p, "routing.b.mix.1", 0.5);
    setField (p, "character.drift.amount", 0.6);
    setField (p, "character.chorus.depth", 0.8);
    setField (p, "character.volume", 1.3);
    setField (p, "filter.type", 1);
    setField (p, "filter.cutoff", 900);
    return p;
}

// Plain prefix matching, so "matrix" covers every slot field and "routing.b" covers all of the
// second routing.
bool isNeverVaried (const std::string& path)
{
    for (const char* prefix : { "name", "voice.", "character.volume", "character.hq", "character.pan", "macros",
                                "macroMap", "matrix", "routing.b", "routing.morphOn" })
        if (path.starts_with (prefix))
            return true;
    return false;
}

TEST (FmMutate, SameSeedSamePatchOtherSeedOtherPatch)
{
    const fm::Patch base = busyPatch();
    // The same seed must reproduce the same values and a neighbouring seed must differ. The name
    // and macro names always pass through unchanged.
    const fm::Patch a = fmMutate (base, 0.7, 42, mutLock(), 0.5);
    EXPECT_EQ (a.values, fmMutate (base, 0.7, 42, mutLock(), 0.5).values);
    EXPECT_NE (a.values, fmMutate (base, 0.7, 43, mutLock(), 0.5).values);
    EXPECT_EQ (a.name, base.name);
    EXPECT_EQ (a.macroNames, base.macroNames);
}

TEST (FmMutate, NeverTouchesVoiceMatrixMacrosOrRoutingB)
{
    const fm::Patch base = busyPatch();
    // Uses 40 seeds at full amount with no lock. Any change under a never-varied prefix is
    // reported with its path and seed.
    for (std::uint32_t seed = 0; seed < 40; ++seed)
        for (const std::string& path : changedPaths (base, fmMutate (base, 1.0, seed, {}, 1.0)))
            EXPECT_FALSE (isNeverVaried (path)) << path << " changed with seed " << seed;
}

TEST (FmMutate, FlipsOnlyThePhaseSnapAndSyncSwitches)
{
    const fm::Patch base = busyPatch();
    const auto flippable = [] (const std::string& path) {
        return has (path, "pmAfterWarp") || has (path, "phaseReset") || has (path, "ratioSnap") || has (path, "keySync");
    };
    // At least one flip is required, so the test cannot pass because nothing was ever flipped.
    int flips = 0;
    for (std::uint32_t seed = 0; seed < 40; ++seed)
    {
        const fm::Patch out = fmMutate (base, 1.0, seed, {}, 1.0);
        for (const auto& row : fm::spec())
        {
            if (row.kind != fm::Bool || out.values[(std::size_t) row.index] == base.values[(std::size_t) row.index])
                continue;
            EXPECT_TRUE (flippable (row.path)) << row.path << " flipped with seed " << seed;
            ++flips;
        }
    }
    EXPECT_GT (flips, 0);
}

TEST (FmMutate, FullAmountMovesManySettings)
{
    const fm::Patch base = busyPatch();
    EXPECT_GT (changedPaths (base, fmMutate (base, 1.0, 7, mutLock(), 0.5)).size(), 100u);
}

TEST (FmMutate, MutLockKeepsPitchAndLevelsOfTheEnvelopeEnds)
{
    // Matches the tuning fields, the l0 and l3 envelope levels and the mode of each of the four
    // operators, plus the pitch envelope and drift.
    const auto tuningOrEnds = [] (const std::string& path) {
        for (int k = 0; k < 4; ++k)
            for (const char* f : { "ratio", "fine", "fixed", "keytrack", "env.l0", "env.l3", "mode" })
                if (path.starts_with ("ops." + std::to_string (k) + "." + f))
                    return true;
        return path.starts_with ("pitchEnv.") || path.starts_with ("character.drift");
    };
    const fm::Patch base = busyPatch();
    int changed = 0;
    for (std::uint32_t seed = 0; seed < 40; ++seed)
        for (const std::string& path : changedPaths (base, fmMutate (base, 1.0, seed, mutLock(), 1.0)))
        {
            EXPECT_FALSE (tuningOrEnds (path)) << path;
            ++changed;
        }
    // More than 1000 changes over 40 seeds show that mutLock still leaves most of the patch free
    // to move.
    EXPECT_GT (changed, 1000);
}

TEST (FmMutate, AmountZeroOnlyKeepsTheCarrierAudible)
{
    fm::Patch base = busyPatch();
    setField (base, "ops.0.level", 0.2);
    setField (base, "ops.0.env.sustain", 0.1);
    setField (base, "ops.0.env.decay", 0.05);
    setField (base, "ops.0.env.attack", 4.0);
    // At amount 0 nothing random moves, and only the carrier fix-ups act. Level 0.2 rises to 0.6,
    // attack 4.0 drops to 1.5 and decay 0.05 rises to 0.3. Sustain 0.1 is left alone.
    const fm::Patch out = fmMutate (base, 0.0, 99, {}, 1.0);
    EXPECT_EQ (changedPaths (base, out),
               (std::vector<std::string> { "ops.0.level", "ops.0.env.attack", "ops.0.env.decay" }));
    EXPECT_EQ (field (out, "ops.0.level"), 0.6);
    EXPECT_EQ (field (out, "ops.0.env.attack"), 1.5);
    EXPECT_EQ (field (out, "ops.0.env.decay"), 0.3);
}

TEST (FmMutate, EmptyLockEntryLocksEverythingButTheFixUps)
{
    fm::Patch base = busyPatch();
    setField (base, "routing.a.mix.0", 0.0);
    setField (base, "filter.cutoff", 100);
    // The lock entry "" is a prefix of every path, so only the fix-ups can change anything.
    const fm::Patch out = fmMutate (base, 1.0, 5, { "" }, 1.0);
    // No operator is in the output: operator 0 becomes the main carrier; the low-pass opens.
    EXPECT_EQ (changedPaths (base, out), (std::vector<std::string> { "routing.a.mix.0", "filter.cutoff" }));
    EXPECT_EQ (field (out, "routing.a.mix.0"), 0.6);
    EXPECT_EQ (field (out, "filter.cutoff"), 250.0);
}

TEST (FmMutate, HighPassStaysBelowSixKilohertz)
{
    fm::Patch base = busyPatch();
    setField (base, "filter.type", 3);
    setField (base, "filter.cutoff", 15000);
    // At amount 0, the high-pass cutoff of 15000 is brought down to 6000 by the fix-up alone.
    EXPECT_EQ (field (fmMutate (base, 0.0, 1, {}, 0.5), "filter.cutoff"), 6000.0);
}

TEST (FmMutate, ResultIsNormalisedEvenFromBrokenInput)
{
    fm::Patch broken = busyPatch();
    // The value vector is cut to 100 entries and given a NaN. For every amount, including huge,
    // negative and NaN ones, the output must have numCount values and be unchanged by a second
    // normalize.
    broken.values.resize (100);
    broken.values[20] = std::numeric_limits<double>::quiet_NaN();
    for (const double amount : { 0.0, 0.5, 1.0, 40.0, -3.0, std::numeric_limits<double>::quiet_NaN() })
    {
        fm::Patch out = fmMutate (broken, amount, 3, mutLock(), amount);
        ASSERT_EQ ((int) out.values.size(), fm::numCount());
        const fm::Patch again = out;
        fm::normalize (out);
        EXPECT_EQ (out.values, again.values) << amount;
    }
}

TEST (FmCalm, ScalesDriftChorusAndModulatedDepthsDown)
{
    const fm::Patch base = busyPatch();
    fm::Patch calm = base;
    fmCalm (calm, 1.0, 8, {});
    const auto shrank = [&] (const char* path) {
        const double before = field (base, path), after = field (calm, path);
        // "Shrank" means the magnitude fell, but to no less than 0.2 of its old value, with a
        // 1e-12 tolerance.
        return std::abs (after) < std::abs (before) && std::abs (after) >= 0.2 * std::abs (before) - 1e-12;
    };
    EXPECT_TRUE (shrank ("character.drift.amount"));
    EXPECT_TRUE (shrank ("character.chorus.depth"));
    EXPECT_TRUE (shrank ("matrix.0.depth"));
    EXPECT_TRUE (shrank ("matrix.3.depth"));
    // Slot 5 is fed by an envelope, not by an LFO or the random source.
    EXPECT_EQ (changedPaths (base, calm),
               (std::vector<std::string> { "character.chorus.depth", "character.drift.amount", "matrix.0.depth", "matrix.3.depth" }));
}

TEST (FmCalm, LockedGroupsStay)
{
    const fm::Patch base = busyPatch();
    fm::Patch noMatrix = base;
    // The "matrix" lock keeps all slot depths, while drift and chorus still shrink.
    fmCalm (noMatrix, 1.0, 8, { "matrix" });
    EXPECT_EQ (changedPaths (base, noMatrix), (std::vector<std::string> { "character.chorus.depth", "character.drift.amount" }));

    fm::Patch searchLock = base;
    // mutLock protects drift from calming, but not chorus depth.
    fmCalm (searchLock, 1.0, 8, mutLock());
    EXPECT_EQ (field (searchLock, "character.drift.amount"), field (base, "character.drift.amount"));
    EXPECT_LT (field (searchLock, "character.chorus.depth"), field (base, "character.chorus.depth"));

    // A single field named in the list does not lock its group.
    fm::Patch fieldOnly = base;
    fmCalm (fieldOnly, 1.0, 8, { "character.drift.amount" });
    // An exact field path in the list does not protect that field either.
    EXPECT_LT (field (fieldOnly, "character.drift.amount"), field (base, "character.drift.amount"));

    fm::Patch all = base;
    // "" locks every path, so the patch comes back unchanged.
    fmCalm (all, 1.0, 8, { "" });
    EXPECT_EQ (all.values, base.values);
}

TEST (FmEnvTailOk, LimitsHeardTailsToFourTimesTheReference)
{
    const fm::Patch ref = fm::defaultPatch(); // operator 0 heard, release 0.25, decay 0.8
    struct Case
    {
        const char* path;
        double value;
        bool ok;
    };
    // The limits are 4 × 0.25 = 1.0 for release and 4 × 0.8 = 3.2 for decay. Operator 1 is not
    // heard, so even a 30 s release passes.
    const Case cases[] {
        { "ops.0.env.release", 1.0, true },
        { "ops.0.env.release", 1.0001, false },
        { "ops.0.env.decay", 3.2, true },
        { "ops.0.env.decay", 3.21, false },
        { "ops.1.env.release", 30.0, true }, // not heard
    };
    for (const Case& c : cases)
    {
        fm::Patch cand = ref;
        setField (cand, c.path, c.value);
        EXPECT_EQ (fmEnvTailOk (cand, ref), c.ok) << c.path << " = " << c.value;
    }

    fm::Patch shortRef = ref;
    // A release of 0 on the reference is floored to 0.05, which allows 0.2. A decay of 5 would
    // allow 20, but that is capped at 6, so 6.01 fails.
    setField (shortRef, "ops.0.env.release", 0.0);
    setField (shortRef, "ops.0.env.decay", 5.0);
    fm::Patch cand = shortRef;
    setField (cand, "ops.0.env.release", 0.2); // floor of 0.05 s on the reference
    EXPECT_TRUE (fmEnvTailOk (cand, shortRef));
    setField (cand, "ops.0.env.decay", 6.01);  // ceiling of 6 s on the limit
    EXPECT_FALSE (fmEnvTailOk (cand, shortRef));

    fm::Patch heard = ref;
    // Mixing operator 2 into routing a makes it heard, so its 2.0 s release now counts and fails.
    setField (heard, "routing.a.mix.2", 0.5);
    setField (heard, "ops.2.env.release", 2.0);
    EXPECT_FALSE (fmEnvTailOk (heard, ref));
}

TEST (Helpers, HasAndEnds)
{
    // has tests for a substring and ends for a suffix. An empty needle always matches.
    EXPECT_TRUE (has ("ops.1.env.attack", "attack"));
    EXPECT_FALSE (has ("ops.1.env.attack", "decay"));
    EXPECT_TRUE (ends ("lfo1.rate", ".rate"));
    EXPECT_FALSE (ends ("lfo1.rate", "lfo1"));
    EXPECT_TRUE (has ("abc", ""));
    EXPECT_TRUE (ends ("abc", ""));
}

} // namespace
} // namespace nyvel::mut
