/*
 * Checks the quiet path: effects, the layer mix and the whole instrument, each skipping work
 * during silence. Every effect test runs two identical copies side by side, one through process
 * and one through processSilence, and requires the two to match before, during and after a long
 * silence, including a knob move in the middle of it. LayerMix::skipSilence is compared the same
 * way against process fed with zeros. The last test plays a full Engine down to wasSilent, checks
 * that nothing is allocated on the way, and then wakes it with a new note.
 */
#include "veltrin/Body.h"
#include "veltrin/Engine.h"
#include "veltrin/Ensemble.h"
#include "veltrin/LayerMix.h"
#include "veltrin/Space.h"

#include "EngineFixture.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace nyvel::veltrin
{
namespace
{
constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// A linear congruential generator produces noise in [-0.5, 0.5): the state divided by 2^32 lies in
// [0, 1), is mapped to [-1, 1), then halved. Each seed gives its own fixed block.
std::vector<float> burst (std::uint32_t seed)
{
    std::vector<float> x (kBlock);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> ((static_cast<double> (seed) / 4294967296.0 * 2.0 - 1.0) * 0.5);
    }
    return x;
}

// Assumes b is at least as long as a.
double largestGap (const std::vector<float>& a, const std::vector<float>& b)
{
    double gap = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        gap = std::max (gap, std::abs (static_cast<double> (a[i]) - b[i]));
    return gap;
}

// An effect fed sound, then a long silence, then sound again: once twice over plain `process`,
// and once with the silence passed as known silence. The knobs move during the silence. The
// quiet copy must come to rest within `restWithin` seconds, sound like the plain one
// throughout (its rest cuts only tails far below hearing), and pick up the new sound where the
// plain one does: same filter states, sweeps and glides.
template <typename Effect>
void expectQuietPathMatches (const char* name, const std::function<void (Effect&, bool moved)>& knobs, double restWithin)
{
    SCOPED_TRACE (name);
    Effect plain, quiet;
    for (Effect* e : { &plain, &quiet })
    {
        e->prepare (kRate);
        knobs (*e, false);
    }

    std::vector<float> pl (kBlock), pr (kBlock), ql (kBlock), qr (kBlock);
    const auto both = [&] (const std::vector<float>& l, const std::vector<float>& r) {
        pl = ql = l;
        pr = qr = r;
    };

    // Eight blocks with seeds 1…16 put both copies into the same non-trivial state before the
    // silence starts.
    for (std::uint32_t b = 0; b < 8; ++b)
    {
        both (burst (2 * b + 1), burst (2 * b + 2));
        plain.process (pl.data(), pr.data(), kBlock);
        quiet.process (ql.data(), qr.data(), kBlock);
    }

    const std::vector<float> zeros (kBlock, 0.0f);
    // The silence lasts twice restWithin: 1.0 s gives 96000 / 256 = 375 blocks, and the knobs move
    // at block 187.
    const int silentBlocks = static_cast<int> (2.0 * restWithin * kRate) / kBlock;
    int restedAt = -1;
    for (int b = 0; b < silentBlocks; ++b)
    {
        if (b == silentBlocks / 2)
            for (Effect* e : { &plain, &quiet })
                knobs (*e, true);
        both (zeros, zeros);
        plain.process (pl.data(), pr.data(), kBlock);
        const bool rested = quiet.processSilence (ql.data(), qr.data(), kBlock);
        if (rested && restedAt < 0)
            restedAt = b;
        if (restedAt >= 0)
        {
            // Once the quiet copy has rested it must stay at rest; waking during silence would
            // make it pointless to skip work.
            EXPECT_TRUE (rested) << "woke up in silence at block " << b;
        }
        // While silent, the copy that cuts its tails may differ from plain processing only by
        // 1e-7.
        ASSERT_LE (std::max (largestGap (pl, ql), largestGap (pr, qr)), 1e-7) << "block " << b;
    }
    ASSERT_GE (restedAt, 0) << "never came to rest";
    // The first resting block must start within restWithin seconds: with 1.0 s, block 187 or
    // earlier (187 × 256 = 47872 ≤ 48000).
    EXPECT_LE (restedAt * kBlock, restWithin * kRate);

    // New noise (seeds 100+ and 200+) then has to come out matching within 1e-6, so resting must
    // have left filter states, sweeps and glides where processing would have put them.
    for (std::uint32_t b = 0; b < 16; ++b)
    {
        both (burst (100 + b), burst (200 + b));
        plain.process (pl.data(), pr.data(), kBlock);
        quiet.process (ql.data(), qr.data(), kBlock);
        ASSERT_LE (std::max (largestGap (pl, ql), largestGap (pr, qr)), 1e-6) << "after the silence, block " << b;
    }
}

TEST (QuietPath, EffectsRestInSilenceAndResumeAsIfTheyHadRun)
{
    expectQuietPathMatches<Body> ("body", [] (Body& body, bool moved) { body.setTone (moved ? 0.1 : 0.8); }, 1.0);
    expectQuietPathMatches<Ensemble> ("ensemble", [] (Ensemble& ensemble, bool moved) {
        ensemble.set (moved ? 0.4 : 1.0, moved ? 1.8 : 1.0);
    }, 0.5);
    expectQuietPathMatches<Ensemble> ("ensemble closing", [] (Ensemble& ensemble, bool moved) {
        ensemble.set (moved ? 0.0 : 1.0, 1.0);
    }, 0.5);
    expectQuietPathMatches<Space> ("small space", [] (Space& space, bool moved) { space.set (moved ? 0.3 : 1.0, 0.0); }, 3.0);
    expectQuietPathMatches<Space> ("space opening", [] (Space& space, bool moved) { space.set (moved ? 0.7 : 0.0, 0.2); }, 3.0);
}

// Runs with B's fade heading to 0 and to 1. At block 20 the mix target drops to 0, and skipSilence
// must track mix, gain, fade and activity exactly as process does with silent input.
TEST (QuietPath, LayerMixSkipsSilenceAsItWouldHaveMixedIt)
{
    for (const double fadeTarget : { 0.0, 1.0 })
    {
        LayerMix plain, quiet;
        for (LayerMix* m : { &plain, &quiet })
        {
            m->prepare (kRate);
            m->setMixTarget (0.8);
            m->setGainTarget (0.5);
        }
        std::vector<float> l (kBlock), r (kBlock);
        const std::vector<float> zeros (kBlock, 0.0f);
        for (int b = 0; b < 40; ++b)
        {
            if (b == 20)
                for (LayerMix* m : { &plain, &quiet })
                    m->setMixTarget (0.0);
            plain.process (l.data(), r.data(), zeros.data(), zeros.data(), kBlock, fadeTarget);
            quiet.skipSilence (kBlock, fadeTarget);
            ASSERT_NEAR (plain.getMix(), quiet.getMix(), 1e-12) << b;
            ASSERT_NEAR (plain.getGain(), quiet.getGain(), 1e-12) << b;
            ASSERT_NEAR (plain.getFade(), quiet.getFade(), 1e-12) << b;
            ASSERT_EQ (plain.isActive(), quiet.isActive()) << b;
        }
        EXPECT_FALSE (quiet.isActive()) << "a mix gone to A alone leaves B inactive";
    }
}

// The whole instrument: after a chord and its tails it renders known silence, allocating
// nothing, and the next chord sounds at once.
TEST (QuietPath, InstrumentFallsSilentAfterItsTailsAndWakesForTheNextNote)
{
    // Mix 0, 0.5 and 1 cover A alone, both layers, and B alone.
    for (const float mix : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (mix);
        Engine engine;
        engine.prepare (kRate, kBlock);
        engine.setLight (test::knobValues ({ { "mix", mix } }));
        std::vector<float> left (kBlock), right (kBlock);

        for (const int key : { 48, 60, 67 })
            engine.noteOn (key, 100.0);
        for (int b = 0; b < 40; ++b)
            engine.render (left.data(), right.data(), kBlock);
        EXPECT_FALSE (engine.wasSilent());
        for (const int key : { 48, 60, 67 })
            engine.noteOff (key);

        int silentAt = -1;
        {
            // Allocations are counted only inside this scope, which covers the tails and the
            // switch to silence.
            const nyvel::test::AllocationTrap trap;
            // Bounded at 12 s: 12 × 48000 / 256 = 2250 blocks, stopping at the first silent block.
            for (int b = 0; b < static_cast<int> (12.0 * kRate) / kBlock && silentAt < 0; ++b)
            {
                engine.render (left.data(), right.data(), kBlock);
                if (engine.wasSilent())
                    silentAt = b;
            }
            EXPECT_EQ (trap.allocations(), 0);
        }
        ASSERT_GE (silentAt, 0) << "still working 12 s after the keys went up";
        // Once silent, every further block must report silence and write exact zeros, not just
        // quiet samples.
        for (int b = 0; b < 20; ++b)
        {
            engine.render (left.data(), right.data(), kBlock);
            ASSERT_TRUE (engine.wasSilent());
            ASSERT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 0.0f; }));
            ASSERT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return v == 0.0f; }));
        }

        // Eight blocks (about 43 ms) must already show a peak above 0.01, so waking does not lag
        // the note.
        engine.noteOn (60, 100.0);
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            engine.render (left.data(), right.data(), kBlock);
            EXPECT_FALSE (engine.wasSilent());
            for (const float v : left)
                peak = std::max (peak, std::abs (v));
        }
        EXPECT_GT (peak, 0.01f);
    }
}

} // namespace
} // namespace nyvel::veltrin
