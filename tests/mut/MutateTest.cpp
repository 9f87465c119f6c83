/*
 * Checks mutateDirected, the search that varies a patch toward asked directions. It must be
 * deterministic in its inputs and seed however rendering is scheduled, and must return a
 * normalised patch that keeps the name, unison voices and volume. It takes the first safe
 * candidate when undirected and falls back to a plain mutation when nothing is safe. When stopped
 * it returns nothing and leaves the seed untouched. The seed is passed by reference and advanced
 * only when a patch is returned.
 */
#include "mut/Candidate.h"
#include "mut/Mulberry.h"
#include "mut/Mutate.h"
#include "patch/PatchJson.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace nyvel::veltrin
{
namespace
{

using mut::test::field;
using mut::test::setField;

std::size_t jsonHash (const fm::Patch& p)
{
    // Patches compare by a hash of their JSON text.
    return std::hash<std::string> {}(fm::toJson (p));
}

// A small plucked sound: quick to render, with room to move in every direction.
fm::Patch pluck()
{
    fm::Patch p = fm::defaultPatch();
    setField (p, "routing.a.m.9", 0.0);
    setField (p, "routing.a.m.14", 0.0);
    setField (p, "ops.0.env.decay", 1.2);
    setField (p, "ops.0.env.sustain", 0.3);
    setField (p, "ops.1.env.decay", 0.5);
    setField (p, "ops.1.env.sustain", 0.2);
    setField (p, "ops.1.ratio", 2.0);
    return p;
}

TEST (MutateDirected, SameInputsSamePatchHoweverTheNotesAreScheduled)
{
    const mut::Directions dirs { { "bright", 1 } };
    std::uint32_t first = 2024, second = 2024, inlineSeed = 2024;
    const auto a = mutateDirected (pluck(), 0.5, dirs, first, 1.0, 0.5);
    const auto b = mutateDirected (pluck(), 0.5, dirs, second, 1.0, 0.5);
    // The options pair is a stop flag and whether to render on the calling thread; neither may
    // change the result.
    const auto c = mutateDirected (pluck(), 0.5, dirs, inlineSeed, 1.0, 0.5, { nullptr, true });
    ASSERT_TRUE (a && b && c);
    EXPECT_EQ (jsonHash (*a), jsonHash (*b));
    EXPECT_EQ (jsonHash (*a), jsonHash (*c));
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, inlineSeed);
    // The seed is advanced in place and ends the same under every scheduling.
    EXPECT_NE (first, 2024u);
    EXPECT_NE (jsonHash (*a), jsonHash (pluck()));

    // The next click starts from the advanced seed and goes somewhere else.
    const auto next = mutateDirected (pluck(), 0.5, dirs, first, 1.0, 0.5);
    ASSERT_TRUE (next);
    EXPECT_NE (jsonHash (*next), jsonHash (*a));
}

TEST (MutateDirected, ResultIsNormalisedAndKeepsWhatMutationMustNotTouch)
{
    fm::Patch base = pluck();
    base.name = "Pluck";
    setField (base, "voice.unison.voices", 2);
    setField (base, "character.volume", 0.8);
    std::uint32_t seed = 5;
    const auto result = mutateDirected (base, 1.0, { { "dirt", 1 } }, seed, 1.0, 1.0);
    ASSERT_TRUE (result);
    fm::Patch again = *result;
    fm::normalize (again);
    // A second normalise changes nothing, so the result already was normalised.
    EXPECT_EQ (again.values, result->values);
    EXPECT_EQ (result->name, "Pluck");
    EXPECT_EQ (field (*result, "voice.unison.voices"), 2.0);
    EXPECT_EQ (field (*result, "character.volume"), 0.8);
}

// Without directions every score is 0: the first pass that yields a safe candidate ends the
// search, and its first safe candidate wins.
TEST (MutateDirected, UndirectedTakesTheFirstSafeCandidate)
{
    const std::uint32_t start = 4242;
    std::uint32_t seed = start;
    const auto result = mutateDirected (pluck(), 0.3, {}, seed, 1.0, 0.5);
    ASSERT_TRUE (result);

    std::uint32_t expectedSeed = start;
    // Replays the search's first candidate from the same seed; makeCandidate advances expectedSeed
    // as it goes.
    const fm::Patch first = mut::makeCandidate (pluck(), 0.3, expectedSeed, 0.5, false, false);
    ASSERT_TRUE (mut::fmEnvTailOk (first, pluck()));
    EXPECT_EQ (result->values, first.values);
    // One pass of four candidates, two seed steps each.
    for (int i = 1; i < 4; ++i)
        mut::makeCandidate (pluck(), 0.3, expectedSeed, 0.5, false, false);
    EXPECT_EQ (seed, expectedSeed);
}

// A base that renders silent measures as the invalid record; no candidate can be safe
// against it (the volume is locked), so after its two undirected passes the search falls
// back to a plain mutation.
TEST (MutateDirected, SilentBaseFallsBackToAPlainMutation)
{
    fm::Patch silent = pluck();
    setField (silent, "character.volume", 0.0);
    const std::uint32_t start = 77;
    std::uint32_t seed = start;
    const auto result = mutateDirected (silent, 0.4, {}, seed, 1.0, 0.5);
    ASSERT_TRUE (result);

    bool found = false;
    std::uint32_t s = start;
    // Walks the nextSeed sequence to find the seed whose plain mutation, cleaned against the base,
    // equals the result and is also the seed left behind.
    for (int step = 0; step < 200 && ! found; ++step)
    {
        s = mut::nextSeed (s);
        fm::Patch plain = mut::fmMutate (silent, 0.4, s, mut::mutLock(), 0.5);
        mut::keepClean (plain, silent);
        found = plain.values == result->values && s == seed;
    }
    EXPECT_TRUE (found) << "the result is not a plain mutation along the seed's sequence";
}

TEST (MutateDirected, AbandonedBeforeStartChangesNothing)
{
    const std::atomic<bool> stop { true };
    std::uint32_t seed = 31;
    EXPECT_FALSE (mutateDirected (pluck(), 0.5, { { "len", 1 } }, seed, 1.0, 0.5, { &stop, false }));
    // A stop set before the call returns nothing and leaves the seed as it was.
    EXPECT_EQ (seed, 31u);
}

TEST (MutateDirected, AbandonedWhileRenderingReturnsNothing)
{
    for (const bool onCallingThread : { false, true })
    {
        std::atomic<bool> stop { false };
        std::uint32_t seed = 31;
        std::thread stopper ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            // The stop arrives after 20 ms, while the two-direction search is still rendering, for
            // background and calling-thread rendering alike.
            stop = true;
        });
        const auto result = mutateDirected (pluck(), 0.5, { { "len", 1 }, { "aggr", 1 } }, seed, 1.0, 0.5,
                                            { &stop, onCallingThread });
        stopper.join();
        EXPECT_FALSE (result);
        // The seed is committed only along with a returned patch.
        EXPECT_EQ (seed, 31u);
    }
}

TEST (MutateDirected, UnreadableSettingsStillGiveAPatch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint32_t seed = 8;
    // A NaN amount and NaN settings still yield a patch with the full count of values.
    const auto result = mutateDirected (pluck(), nan, { { "move", -1 } }, seed, nan, nan);
    ASSERT_TRUE (result);
    EXPECT_EQ ((int) result->values.size(), fm::numCount());
}

} // namespace
} // namespace nyvel::veltrin
