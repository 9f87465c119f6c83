// A voice whose routes never lead an operator back to itself renders operator by operator (a
// route up to a higher operator reads the sample before); routes in a circle, or a sync, render
// sample by sample. Both must give the same samples. The comparison pairs each
// downward patch with a copy that differs only by a sync on a spare operator, which never wraps
// within the test and so changes nothing but the path.
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// Operators 2 → 1 → 0; operator 3 is silent, unrouted and turns once every 100 seconds.
Patch downwardChain (std::initializer_list<Setting> extra)
{
    // Zeroing routing.a.m.14, which the "chain cut above 2" case below also clears, cuts operator
    // 3 off from operator 2; level 0 and a fixed 0.01 Hz pitch keep it silent and slow.
    Patch patch = patchWith ({ { "voice.maxVoices", 6 }, { "routing.a.m.14", 0.0 }, { "ops.3.level", 0.0 },
                               { "ops.3.fixed", 1 }, { "ops.3.fixedHz", 0.01 } });
    for (const auto& [path, value] : extra)
        EXPECT_TRUE (setPath (patch, path, value)) << path;
    return patch;
}

struct Played
{
    Harness::Recording sound;
    bool byOperator = false;   // some voice rendered operator by operator
    bool interleaved = false;  // some voice rendered sample by sample
};

// Notes, a key-up and steals (six voices for eight keys) at uneven block sizes.
Played play (const Patch& patch)
{
    Harness h (patch);
    Played result;
    // Notes which path each active voice took; it is called after every recorded part, so all
    // voices seen during the run count.
    const auto notePaths = [&] {
        for (int i = 0; i < Processor::numVoices; ++i)
        {
            const Voice& v = h.voice (i);
            if (v.active)
                (v.operatorMajor ? result.byOperator : result.interleaved) = true;
        }
    };

    // Keys 40, 45 up to 75 are eight notes for six voices, so later notes steal, and key 40 is
    // released in round 3.
    int key = 40;
    for (int round = 0; round < 8; ++round)
    {
        h.post (noteOn (key, 60.0 + 8.0 * round));
        if (round == 3)
            h.post (noteOff (40));
        key += 5;
        // The frame count and the second argument change every round, so note starts and steals
        // fall at varied points.
        const Harness::Recording part = h.record (1111 + 97 * round, 37 + 29 * round);
        result.sound.left.insert (result.sound.left.end(), part.left.begin(), part.left.end());
        result.sound.right.insert (result.sound.right.end(), part.right.begin(), part.right.end());
        notePaths();
    }
    return result;
}

TEST (OperatorMajor, GivesTheInterleavedSamples)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
    };
    const Case cases[] {
        { "plain chain", {} },
        { "feedback on two operators", { { "routing.a.m.10", 0.6 }, { "routing.a.m.5", 0.3 }, { "routing.a.m.0", 0.2 } } },
        { "frequency and ring modes", { { "ops.1.mode", 1 }, { "ops.0.mode", 2 }, { "routing.a.m.8", 0.5 } } },
        { "warps, drift warp and morphing waves",
          { { "ops.1.warp.type", 3 }, { "ops.1.warp.amount", 0.4 }, { "ops.2.warp.type", 9 }, { "ops.2.warp.amount", 0.8 },
            { "ops.0.warp.type", 1 }, { "ops.0.warp.amount", -0.3 }, { "ops.0.pmAfterWarp", 1 },
            { "ops.0.bank", 1 }, { "ops.0.wave", 0.35 }, { "ops.2.bank", 3 }, { "ops.2.wave", 0.6 } } },
        { "every operator in the mix, panned",
          { { "routing.a.mix.1", 0.7 }, { "routing.a.mix.2", 0.4 }, { "ops.1.pan", -0.6 }, { "ops.0.pan", 0.3 } } },
        { "ramping matrix and operator modulation",
          { { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 },
            { "matrix.1.source", 2 }, { "matrix.1.dest", 2 }, { "matrix.1.depth", 0.5 },
            { "routing.morphOn", 1 }, { "routing.b.m.8", 0.7 }, { "routing.b.m.4", 0.0 }, { "routing.b.mix.1", 0.5 },
            { "matrix.2.source", 1 }, { "matrix.2.dest", 13 }, { "matrix.2.op", 1 }, { "matrix.2.depth", 0.3 },
            { "lfo1.rate", 7 } } },
        { "operator 1 into operator 2, a higher one, beside 1 into 0",
          { { "routing.a.m.9", 0.0 }, { "routing.a.m.6", 0.5 }, { "routing.a.mix.2", 0.5 }, { "ops.2.pan", -0.4 } } },
        { "operator 0 into operator 2 into operator 1, both heard",
          { { "routing.a.m.4", 0.0 }, { "routing.a.m.2", 0.4 }, { "routing.a.mix.1", 0.6 }, { "ops.1.mode", 1 },
            { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 } } },
        { "filter, drive and moving envelopes",
          { { "filter.type", 5 }, { "filter.cutoff", 1800 }, { "filter.drive", 0.4 }, { "ops.1.env.decay", 0.05 },
            { "ops.0.env.attack", 0.03 }, { "ops.0.env.decayCurve", -3 }, { "ops.2.env.loop", 1 }, { "ops.2.env.decay", 0.01 } } },
    };

    for (const Case& c : cases)
    {
        const Patch downward = downwardChain (c.settings);
        Patch synced = downward;
        // Sync source 3 on operator 0 forces the copy onto the sample-by-sample path.
        ASSERT_TRUE (setPath (synced, "ops.0.sync.source", 3));

        const Played a = play (downward);
        const Played b = play (synced);
        // Each patch must keep to one path in every voice, otherwise the comparison would not be
        // testing the two paths against each other.
        EXPECT_TRUE (a.byOperator && ! a.interleaved) << c.name;
        EXPECT_TRUE (b.interleaved && ! b.byOperator) << c.name;

        ASSERT_EQ (a.sound.left.size(), b.sound.left.size());
        double peak = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < a.sound.left.size(); ++i)
        {
            peak = std::max ({ peak, std::abs (static_cast<double> (a.sound.left[i])), std::abs (static_cast<double> (a.sound.right[i])) });
            worst = std::max ({ worst, std::abs (static_cast<double> (a.sound.left[i]) - b.sound.left[i]),
                                std::abs (static_cast<double> (a.sound.right[i]) - b.sound.right[i]) });
        }
        // A peak above 0.01 makes sure the comparison is not between two silences.
        EXPECT_GT (peak, 0.01) << c.name;
        // Float output from two paths: a difference up to 1e-6 is allowed.
        EXPECT_LE (worst, 1e-6) << c.name;
    }
}

TEST (OperatorMajor, RoutesWithoutACircleOrASyncQualifyAndSetTheOrder)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
        bool byOperator;
        std::array<int, 4> order;
    };
    // Each expected order names an operator before every operator it feeds, as in 3, 1, 2, 0 when
    // 1 feeds 2 and 2 feeds 0; a self-route on operator 1 alone still qualifies.
    const Case cases[] {
        { "default chain", {}, true, { 3, 2, 1, 0 } },
        { "feedback only", { { "routing.a.m.5", 0.4 } }, true, { 3, 2, 1, 0 } },
        { "operator 1 into operator 2 instead of 2 into 1", { { "routing.a.m.9", 0.0 }, { "routing.a.m.6", 0.4 } }, true,
          { 3, 1, 2, 0 } },
        { "operator 0 into operator 3, the chain cut above 2", { { "routing.a.m.14", 0.0 }, { "routing.a.m.3", 0.3 } }, true,
          { 2, 1, 0, 3 } },
        { "operator 1 into operator 2 with feedback on operator 0",
          { { "routing.a.m.9", 0.0 }, { "routing.a.m.6", 0.4 }, { "routing.a.m.0", 0.3 } }, false, {} },
        { "operator 0 into operator 1", { { "routing.a.m.1", 0.3 } }, false, {} },
        { "operator 2 into operator 3", { { "routing.a.m.11", 0.3 } }, false, {} },
        { "a sync", { { "ops.1.sync.source", 2 } }, false, {} },
    };

    for (const Case& c : cases)
    {
        Harness h (patchWith (c.settings));
        h.post (noteOn (60));
        // 256 frames are enough for the single note to be active, with its path and order already
        // chosen.
        h.render (256);
        const auto voices = h.activeVoices();
        ASSERT_EQ (voices.size(), 1u) << c.name;
        EXPECT_EQ (voices.front()->operatorMajor, c.byOperator) << c.name;
        if (c.byOperator)
        {
            // The order is compared only when the voice renders by operator.
            EXPECT_EQ (voices.front()->renderOrder, c.order) << c.name;
        }
    }
}

} // namespace
