/*
 * Tests how Derived::derive turns a Patch into modulation routes, per-LFO usage flags and operator
 * ratios. It covers which slots become routes and in what order, how depths are scaled, and which
 * LFOs a route reads. It also covers the 48-route limit when every slot is busy and where ratio
 * snapping applies. The last test drives a Processor through the harness to show that a queued
 * SetPatch message rederives the state once a render handles it.
 */
#include "EngineHarness.h"

#include "fm/Derived.h"

#include <gtest/gtest.h>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

TEST (Derived, DefaultPatchHasNoRoutesAndPlainRatios)
{
    Derived d;
    d.derive (defaultPatch());
    // The default patch yields no routes, and every operator ratio is 1.
    EXPECT_EQ (d.routeCount, 0);
    for (const double r : d.opRatio)
        EXPECT_DOUBLE_EQ (r, 1.0);
}

TEST (Derived, MatrixSlotsComeFirstThenMacroSlotsWithScaledAmounts)
{
    const Patch patch = patchWith ({
        // macro-map slot 5: macro 3 → "amp" (voice-wide 8), all operators
        { "macroMap.5.macro", 3 }, { "macroMap.5.dest", 8 }, { "macroMap.5.depth", 1.0 },
        // matrix slot 9: lfo1 × velocity → "op.pitch" of operator 2
        { "matrix.9.source", 1 }, { "matrix.9.via", 6 }, { "matrix.9.dest", 12 }, { "matrix.9.op", 2 },
        { "matrix.9.depth", 0.5 },
        // matrix slot 2: lfo2 → "pitch"
        { "matrix.2.source", 2 }, { "matrix.2.dest", 3 }, { "matrix.2.depth", -0.25 },
        // unusable slots: no source, no destination, no depth, no macro
        { "matrix.4.dest", 3 }, { "matrix.4.depth", 1 },
        { "matrix.5.source", 1 }, { "matrix.5.depth", 1 },
        { "matrix.6.source", 1 }, { "matrix.6.dest", 3 },
        { "macroMap.0.dest", 3 }, { "macroMap.0.depth", 1 },
    });
    Derived d;
    d.derive (patch);
    // Only the three complete slots become routes, because matrix slots 4, 5 and 6 and macroMap.0
    // each lack a source, destination, depth or macro.
    ASSERT_EQ (d.routeCount, 3);

    // Matrix slot 2 comes before slot 9, so matrix routes follow slot order. Its depth of -0.25 is
    // stored as -6.0, and slot 9's 0.5 becomes 12.0, a factor of 24 for both pitch destinations.
    const auto& pitch = d.routes[0];
    EXPECT_EQ (pitch.source, 2);
    EXPECT_EQ (pitch.via, 0);
    EXPECT_EQ (pitch.globalDest, 3);
    // An opDest of -1 marks a voice-wide destination, while slot 9's destination 12 becomes
    // globalDest -1 and opDest 1, keeping its op of 2.
    EXPECT_EQ (pitch.opDest, -1);
    EXPECT_DOUBLE_EQ (pitch.amount, -6.0);

    const auto& opPitch = d.routes[1];
    EXPECT_EQ (opPitch.source, 1);
    EXPECT_EQ (opPitch.via, 6);
    EXPECT_EQ (opPitch.globalDest, -1);
    EXPECT_EQ (opPitch.opDest, 1);
    EXPECT_EQ (opPitch.op, 2);
    EXPECT_DOUBLE_EQ (opPitch.amount, 12.0);

    const auto& macro = d.routes[2];
    // Macro 3 appears as source 19, that is 16 + 3, the same numbering the 48-route test checks
    // with 16 + 1 + 31 % 8.
    EXPECT_EQ (macro.source, 19);
    EXPECT_EQ (macro.globalDest, 8);
    EXPECT_EQ (macro.op, -1);
    EXPECT_DOUBLE_EQ (macro.amount, 1.0);
}

// An LFO's wave is computed only where a route reads it, as its source or as its "via".
TEST (Derived, KnowsWhichLfosARouteReads)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, double>> settings;
        bool lfo1, lfo2;
    };
    // A slot without depth gives neither a route nor a flag, and a macro route sets no LFO flag.
    const Case cases[] {
        { "no route", {}, false, false },
        { "lfo1 as source", { { "matrix.3.source", 1 }, { "matrix.3.dest", 3 }, { "matrix.3.depth", 0.1 } }, true, false },
        { "lfo2 as via", { { "matrix.0.source", 6 }, { "matrix.0.via", 2 }, { "matrix.0.dest", 4 }, { "matrix.0.depth", 0.1 } }, false, true },
        { "slot without depth", { { "matrix.1.source", 1 }, { "matrix.1.dest", 3 } }, false, false },
        { "macro route only", { { "macroMap.2.macro", 1 }, { "macroMap.2.dest", 8 }, { "macroMap.2.depth", 1.0 } }, false, false },
    };
    for (const Case& c : cases)
    {
        Derived d;
        d.derive (patchWith (c.settings));
        EXPECT_EQ (d.lfoHeard[0], c.lfo1) << c.name;
        EXPECT_EQ (d.lfoHeard[1], c.lfo2) << c.name;
    }
}

// 16 matrix slots and 32 macro-map slots together make 48 routes, which the test expects to equal
// maxRoutes.
TEST (Derived, EverySlotInUseGivesFortyEightRoutes)
{
    Patch patch = defaultPatch();
    for (int k = 0; k < 16; ++k)
    {
        const std::string slot = "matrix." + std::to_string (k) + ".";
        ASSERT_TRUE (setPath (patch, slot + "source", 25));
        // Destinations 11 to 19 map to opDest 0 to 8, so slot 15 with destination 11 + 15 % 9 = 17
        // gives opDest 6.
        ASSERT_TRUE (setPath (patch, slot + "dest", 11 + k % 9));
        ASSERT_TRUE (setPath (patch, slot + "depth", 0.1));
    }
    for (int k = 0; k < 32; ++k)
    {
        const std::string slot = "macroMap." + std::to_string (k) + ".";
        ASSERT_TRUE (setPath (patch, slot + "macro", 1 + k % 8));
        ASSERT_TRUE (setPath (patch, slot + "dest", 1 + k % 19));
        ASSERT_TRUE (setPath (patch, slot + "depth", -0.1));
    }
    Derived d;
    d.derive (patch);
    EXPECT_EQ (d.routeCount, Derived::maxRoutes);
    EXPECT_EQ (d.routes[15].opDest, 15 % 9);
    // Route 47 is macro-map slot 31, whose macro 1 + 31 % 8 = 8 gives source 16 + 8 = 24.
    EXPECT_EQ (d.routes[47].source, 16 + 1 + 31 % 8);
}

TEST (Derived, RatiosAreSnappedOnlyWhereAsked)
{
    // ops.0 is unset and stays at 1; 1.45 snaps to 1.5 unless ratioSnap is 0; and 0.2 snaps to
    // 0.25, so snapping is on by default.
    const Patch patch = patchWith ({ { "ops.1.ratio", 1.45 }, { "ops.2.ratio", 1.45 }, { "ops.2.ratioSnap", 0 },
                                     { "ops.3.ratio", 0.2 } });
    Derived d;
    d.derive (patch);
    EXPECT_DOUBLE_EQ (d.opRatio[0], 1.0);
    EXPECT_DOUBLE_EQ (d.opRatio[1], 1.5);
    EXPECT_DOUBLE_EQ (d.opRatio[2], 1.45);
    EXPECT_DOUBLE_EQ (d.opRatio[3], 0.25);
}

TEST (Derived, EngineRederivesOnEveryPatchChange)
{
    Harness h;
    EXPECT_EQ (h.proc().derivedState().routeCount, 0);
    Message change;
    change.kind = Message::SetPatch;
    change.patch = std::make_unique<Patch> (patchWith ({ { "matrix.0.source", 1 }, { "matrix.0.dest", 1 },
                                                         { "matrix.0.depth", 0.5 }, { "ops.0.ratio", 2.9 } }));
    // The patch is derived only when the render handles the queued message, which also snaps the
    // 2.9 ratio to 3.0.
    h.post (std::move (change));
    h.render (1);
    EXPECT_EQ (h.proc().derivedState().routeCount, 1);
    EXPECT_DOUBLE_EQ (h.proc().derivedState().opRatio[0], 3.0);
}

} // namespace
