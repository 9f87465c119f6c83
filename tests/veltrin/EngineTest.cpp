/*
 * Checks the two-layer Engine through its public calls (prepare, setLight and setMacros, note and
 * controller events, applyPatches, render) and reads the results back through getters such as
 * getKeyB, gatedKeys, the per-layer clocks and engine B's silent-block count. The fixture tests
 * use the engine, buffers and helpers that EngineFixture supplies. Layer B follows the mix knob:
 * at mix 0 it gets no notes, no controllers and no rendering, and a note struck while it is closed
 * stays on layer A even after the mix rises. Further tests give it unusable rates, extreme knobs
 * and an allocation trap, and expect finite, allocation-free rendering.
 */
#include "veltrin/Engine.h"

#include "support/AllocationTrap.h"
#include "veltrin/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::EngineFixture;
using test::gatedKeys;
using test::knobValues;
using Keys = std::vector<int>;

// Without prepare, render overwrites the buffers with zeros (they start at 1.0 and -1.0 to prove
// it), and engine A does not exist, yet the key map still works: b_pitch 1.0 maps key 60 to 72,
// and noteOff clears it back to -1.
TEST (EngineUnprepared, RendersSilenceAndStillKeepsTheKeyMap)
{
    Engine engine;
    std::vector<float> left (300, 1.0f), right (300, -1.0f);
    engine.render (left.data(), right.data(), 300);
    EXPECT_EQ (left, std::vector<float> (300, 0.0f));
    EXPECT_EQ (right, std::vector<float> (300, 0.0f));

    engine.setLight (knobValues ({ { "mix", 0.5f }, { "b_pitch", 1.0f } }));
    engine.noteOn (60, 100);
    engine.pitchBend (0.5);
    engine.sustain (true);
    EXPECT_EQ (engine.getKeyB (60), 72);
    engine.noteOff (60);
    EXPECT_EQ (engine.getKeyB (60), -1);
    EXPECT_EQ (engine.engineA(), nullptr);
}

TEST_F (EngineFixture, PrepareBuildsBothEnginesAtTheHostRate)
{
    ASSERT_NE (engine.engineA(), nullptr);
    ASSERT_NE (engine.engineB(), nullptr);
    EXPECT_EQ (engine.getSampleRate(), kRate);
    EXPECT_EQ (engine.getMacroValues(), knobValues());
    // 0.98 is 2 × 0.7², the drive the default volume gives; test LightKnobsReachTheEngine shows
    // volume 1.0 giving 2.0 by the same rule.
    EXPECT_NEAR (engine.getOutputDrive().getTarget(), 0.98, 1e-6);

    // The strings patch of the default knobs replaces engine A's start-up patch.
    render();
    EXPECT_EQ (engine.engineA()->currentPatch().values, Engine::buildPatch (knobValues()).values);
}

// The rates straddle 88 kHz on both sides, so the cut-off lies between 48000 and 88200.
TEST (EnginePrepare, StringsOversampleOnlyBelow88kHz)
{
    // The strings patch has "character.hq" on.
    const std::pair<double, int> cases[] { { 44100.0, 2 }, { 48000.0, 2 }, { 88200.0, 1 }, { 96000.0, 1 } };
    for (const auto& [rate, factor] : cases)
    {
        Engine engine;
        engine.prepare (rate, 512);
        std::vector<float> left (64), right (64);
        // One short render comes before the factor is read, just as engine A's patch is only
        // checked after a render in the test above.
        engine.render (left.data(), right.data(), 64);
        EXPECT_EQ (engine.engineA()->getOversampling(), factor) << rate;
    }
}

// Zero, negative, NaN and huge rates, with zero or negative block sizes, must still leave a
// positive finite rate that engine A shares, and finite samples.
TEST (EnginePrepare, UnusableRatesAndBlockSizesStillGiveAWorkingEngine)
{
    const std::pair<double, int> cases[] {
        { 0.0, 512 }, { -44100.0, 0 }, { std::numeric_limits<double>::quiet_NaN(), -5 }, { 1e9, 64 },
    };
    for (const auto& [rate, block] : cases)
    {
        Engine engine;
        engine.prepare (rate, block);
        engine.setLight (knobValues ({ { "mix", 0.5f } }));
        engine.noteOn (60, 100);
        std::vector<float> left (4096), right (4096);
        engine.render (left.data(), right.data(), 4096);
        EXPECT_TRUE (std::isfinite (engine.getSampleRate()) && engine.getSampleRate() > 0.0) << rate;
        EXPECT_EQ (engine.getSampleRate(), engine.engineA()->getSampleRate()) << rate;
        // A layer-B clock of 4096 samples at the rate that was actually taken shows that layer B
        // rendered every sample at mix 0.5.
        EXPECT_DOUBLE_EQ (engine.getClockB(), 4096.0 / engine.getSampleRate()) << rate;
        for (const float x : left)
            ASSERT_TRUE (std::isfinite (x)) << rate;
    }
}

TEST_F (EngineFixture, RendersInSlicesOfAtMost128)
{
    // Every FM engine call on a silent engine counts as one silent block: 1000 samples are seven
    // slices of 128 and one of 104 for each layer.
    engine.setLight (knobValues ({ { "mix", 0.5f } }));
    render (1000);
    EXPECT_EQ (engine.engineA()->getSilentBlocks(), 8);
    EXPECT_EQ (engine.engineB()->getSilentBlocks(), 8);
    // Both clocks advance by exactly 1000 samples, so the slicing neither drops samples nor counts
    // any of them twice.
    EXPECT_DOUBLE_EQ (engine.getClockA(), 1000.0 / kRate);
    EXPECT_DOUBLE_EQ (engine.getClockB(), 1000.0 / kRate);
}

// The default mix is 0: layer B's clock stays at zero and its engine is never called, unlike the 8
// silent blocks it got at mix 0.5 above.
TEST_F (EngineFixture, LayerBIsNotRenderedAtMixZero)
{
    render (1000);
    EXPECT_DOUBLE_EQ (engine.getClockA(), 1000.0 / kRate);
    EXPECT_EQ (engine.getClockB(), 0.0);
    EXPECT_EQ (engine.engineB()->getSilentBlocks(), 0);
    EXPECT_FALSE (engine.isLayerBActive());
}

TEST_F (EngineFixture, NoteAtMixZeroPlaysLayerAOnly)
{
    engine.noteOn (60, 100);
    render();
    EXPECT_EQ (gatedKeys (engine.engineA()), Keys { 60 });
    EXPECT_EQ (engine.engineB()->activeVoiceCount(), 0);
    EXPECT_EQ (engine.getKeyB (60), -1);

    // Raising the mix later does not sound the held note on layer B.
    openLayerB();
    EXPECT_EQ (engine.engineB()->activeVoiceCount(), 0);
    engine.noteOff (60);
    render();
    EXPECT_TRUE (gatedKeys (engine.engineA()).empty());
}

TEST_F (EngineFixture, LayerBKeyIsTransposedAndClamped)
{
    struct Case
    {
        float pitch;
        int key, keyB;
    };
    const Case cases[] {
        { 1.0f, 120, 127 }, // +12, clamped
        { 0.0f, 0, 0 },     // -24, clamped
        { 0.0f, 60, 36 },
        { 0.25f, 60, 48 },
        { 0.5f, 60, 60 },
        { 0.75f, 60, 67 },
        { 1.0f, 60, 72 },
    };
    openLayerB();
    for (const auto& c : cases)
    {
        // Each case sets the mix to 0.5 again along with b_pitch, so layer B stays open while the
        // transposition changes.
        light ({ { "mix", 0.5f }, { "b_pitch", c.pitch } });
        engine.noteOn (c.key, 90);
        render();
        EXPECT_EQ (engine.getKeyB (c.key), c.keyB) << c.key << " at " << c.pitch;
        EXPECT_EQ (gatedKeys (engine.engineA()), Keys { c.key });
        EXPECT_EQ (gatedKeys (engine.engineB()), Keys { c.keyB });

        engine.noteOff (c.key);
        render();
        EXPECT_EQ (engine.getKeyB (c.key), -1);
        EXPECT_TRUE (gatedKeys (engine.engineA()).empty());
        EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
    }
}

// Key 60 starts untransposed on layer B. Raising b_pitch to +12 afterwards must not move the
// sounding note, and the release must still reach note 60 rather than 72.
TEST_F (EngineFixture, ReleaseFollowsTheKeyStartedNotTheCurrentTransposition)
{
    openLayerB();
    engine.noteOn (60, 100);
    light ({ { "mix", 0.5f }, { "b_pitch", 1.0f } });
    EXPECT_EQ (gatedKeys (engine.engineB()), Keys { 60 });

    engine.noteOff (60);
    render();
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
}

// Striking key 60 again after the transposition changed must release layer B's 60 and start 72, so
// each key owns at most one layer-B note.
TEST_F (EngineFixture, KeyStruckAgainReleasesItsPreviousLayerBNote)
{
    openLayerB();
    engine.noteOn (60, 100);
    light ({ { "mix", 0.5f }, { "b_pitch", 1.0f } });
    engine.noteOn (60, 100);
    render();
    EXPECT_EQ (gatedKeys (engine.engineB()), Keys { 72 });
    EXPECT_EQ (engine.getKeyB (60), 72);
}

TEST_F (EngineFixture, MixToZeroReleasesLayerB)
{
    openLayerB();
    engine.noteOn (60, 100);
    engine.noteOn (64, 100);
    render();
    EXPECT_EQ (gatedKeys (engine.engineB()), (Keys { 60, 64 }));

    // Closing the mix releases layer B's notes and clears their key map entries at once, with no
    // render in between, while layer A keeps both keys.
    light ({ { "mix", 0.0f } });
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
    EXPECT_EQ (engine.getKeyB (60), -1);
    EXPECT_EQ (engine.getKeyB (64), -1);
    EXPECT_EQ (gatedKeys (engine.engineA()), (Keys { 60, 64 }));

    // The mix glides out, then layer B stops for good.
    for (int i = 0; i < 60 && engine.isLayerBActive(); ++i)
        render();
    EXPECT_FALSE (engine.isLayerBActive());
    EXPECT_EQ (engine.getLayerMix().getMix(), 0.0);
    const double clockB = engine.getClockB();
    render();
    // An unchanged clock after one more render shows layer B is no longer rendered at all.
    EXPECT_EQ (engine.getClockB(), clockB);
}

// Keys -1, 128 and 100000 get no layer-B key and no layer-B voice. The voices still sounding on
// layer A after each noteOff show that those keys did reach it.
TEST_F (EngineFixture, KeysOutsideMidiRangeReachLayerAOnly)
{
    openLayerB();
    for (const int key : { -1, 128, 100000 })
    {
        engine.noteOn (key, 100);
        render();
        EXPECT_EQ (engine.getKeyB (key), -1);
        EXPECT_EQ (engine.engineB()->activeVoiceCount(), 0) << key;
        engine.noteOff (key);
    }
    EXPECT_GT (engine.engineA()->activeVoiceCount(), 0);
}

// 127 samples plus 1 sample must add up to exactly 128 samples on the clock, and a one-sample
// render must still carry out the note-off.
TEST_F (EngineFixture, NoteOnAtFirstAndNoteOffAtLastSampleOfABlock)
{
    openLayerB();

    // A host block split at its events: a note-on at sample 0, a note-off at sample 127.
    const double clock = engine.getClockA();
    engine.noteOn (60, 100);
    render (127);
    EXPECT_EQ (gatedKeys (engine.engineA()), Keys { 60 });
    EXPECT_EQ (gatedKeys (engine.engineB()), Keys { 60 });
    engine.noteOff (60);
    render (1);
    EXPECT_TRUE (gatedKeys (engine.engineA()).empty());
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
    EXPECT_NEAR (engine.getClockA() - clock, 128.0 / kRate, 1e-12);
}

// Bend and sustain always reach layer A. While the mix is 0, layer B's bend stays at 0.0; once it
// is open it follows to -1.0.
TEST_F (EngineFixture, ControllersReachLayerBOnlyWhileActive)
{
    engine.pitchBend (0.5);
    engine.sustain (true);
    render();
    EXPECT_EQ (engine.engineA()->getBend(), 0.5);
    EXPECT_TRUE (engine.engineA()->isSustainOn());
    EXPECT_EQ (engine.engineB()->getBend(), 0.0);

    openLayerB();
    engine.pitchBend (-1.0);
    engine.sustain (false);
    render();
    EXPECT_EQ (engine.engineB()->getBend(), -1.0);
    EXPECT_FALSE (engine.engineA()->isSustainOn());
}

TEST_F (EngineFixture, AllNotesOffReleasesBothLayers)
{
    openLayerB();
    engine.noteOn (60, 100);
    engine.noteOn (67, 100);
    render();
    engine.allNotesOff();
    render();
    EXPECT_TRUE (gatedKeys (engine.engineA()).empty());
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
    EXPECT_EQ (engine.getKeyB (60), -1);
}

TEST_F (EngineFixture, LightKnobsReachTheEngine)
{
    engine.setLight (knobValues ({ { "volume", 1.0f }, { "mix", 0.3f }, { "b_pitch", 0.75f } }));
    EXPECT_EQ (engine.getOutputDrive().getTarget(), 2.0);
    EXPECT_NEAR (engine.getLayerMix().getMixTarget(), 0.3, 1e-7);
    EXPECT_EQ (engine.getTransposeB(), 7);
}

TEST_F (EngineFixture, PrepareAgainResetsSmoothingAndDropsWaitingPatches)
{
    openLayerB (1.0f);
    deliver (test::namedPatch ("waiting"), 2.0);
    ASSERT_TRUE (engine.isSwapPending());
    engine.noteOn (60, 100);

    // A patch is waiting, the mix is still gliding toward 1, and key 60 is held. Preparing again
    // at a new rate must drop the patch, clear the key map and clock A, and rebuild engine A at
    // 44.1 kHz.
    engine.prepare (44100.0, 256);
    EXPECT_FALSE (engine.isSwapPending());
    // The smoothed mix jumps to its target (1, before prepare applies the stored knobs again).
    EXPECT_EQ (engine.getLayerMix().getMix(), 1.0);
    EXPECT_EQ (engine.getLayerMix().getFade(), 1.0);
    EXPECT_EQ (engine.getKeyB (60), -1);
    EXPECT_EQ (engine.getClockA(), 0.0);
    EXPECT_EQ (engine.engineA()->getSampleRate(), 44100.0);
}

TEST_F (EngineFixture, RenderAllocatesNothing)
{
    openLayerB();
    // Every patch is built before the trap starts counting. The updates cover a layer-A patch
    // alone and layer-B patches with a raised gain, with the default gain and with a lowered gain.
    std::vector<Engine::PatchUpdate> updates (4);
    updates[0].patchA = std::make_unique<fm::Patch> (Engine::buildPatch (knobValues ({ { "register", 0.1f } })));
    updates[1].patchB = test::namedPatch ("preset");
    updates[1].gainB = 1.5;
    updates[2].patchB = test::namedPatch ("reshaped");
    updates[3].patchB = test::namedPatch ("next preset");
    updates[3].gainB = 0.5;
    const auto lightA = knobValues ({ { "mix", 0.5f }, { "b_pitch", 1.0f }, { "tone", 0.9f } });
    const auto lightB = knobValues ({ { "mix", 0.7f }, { "space", 1.0f }, { "ensemble", 0.0f } });

    // From here to the end of the test, every allocation made by event handling, patch delivery or
    // rendering is counted.
    nyvel::test::AllocationTrap trap;
    for (const int key : { 48, 52, 55, 60, 64, 67, 71, 74 })
        engine.noteOn (key, 100);
    engine.render (left.data(), right.data(), 1024);
    for (auto& update : updates)
    {
        engine.applyPatches (update);
        engine.setLight (lightA);
        engine.pitchBend (0.25);
        engine.render (left.data(), right.data(), 1000);
        engine.setLight (lightB);
        engine.render (left.data(), right.data(), 37);
    }
    engine.sustain (true);
    for (const int key : { 48, 52, 55, 60 })
        engine.noteOff (key);
    engine.sustain (false);
    engine.allNotesOff();
    engine.render (left.data(), right.data(), 4096);
    EXPECT_EQ (trap.allocations(), 0);
    // No swap may be left pending, which shows every delivered patch was taken on during these
    // renders.
    EXPECT_FALSE (engine.isSwapPending());
}

TEST_F (EngineFixture, ExtremeKnobsKeepTheOutputFinite)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The settings are all ones, all zeros, 1e30, -inf, +inf, NaN, and an empty vector with no
    // knob values at all.
    const std::vector<std::vector<float>> settings {
        std::vector<float> (macros().size(), 1.0f),
        std::vector<float> (macros().size(), 0.0f),
        std::vector<float> (macros().size(), 1e30f),
        std::vector<float> (macros().size(), -inf),
        std::vector<float> (macros().size(), inf),
        std::vector<float> (macros().size(), nan),
        {},
    };
    for (const auto& values : settings)
    {
        // Each extreme setting is set, then a normal setting, then the extreme one again, so the
        // smoothed values move from sane values toward the extreme ones while the notes play.
        engine.setLight (values);
        engine.setLight (knobValues ({ { "mix", 0.5f }, { "volume", 1.0f }, { "space", 1.0f } }));
        engine.setLight (values);
        for (const int key : { 36, 60, 84, 96 })
            engine.noteOn (key, 127);
        for (int block = 0; block < 100; ++block)
        {
            render (512);
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (left[static_cast<std::size_t> (i)]));
                ASSERT_TRUE (std::isfinite (right[static_cast<std::size_t> (i)]));
                // The output must stay within ±1 on the left channel, matching the soft-clipping
                // output stage.
                ASSERT_LE (std::abs (left[static_cast<std::size_t> (i)]), 1.0f);
            }
        }
        engine.allNotesOff();
    }
}

TEST_F (EngineFixture, MacrosReshapeLayerBOnlyWhenItsKnobsChange)
{
    // prepare() applies the stored values again: nothing to reshape.
    const auto shaped = engine.getShapedB();
    engine.prepare (kRate, kBlock);
    EXPECT_EQ (engine.getShapedB().values, shaped.values);

    // Only b_attack among the layer-B knobs changes; the other three shape knobs stay at 0.5. The
    // mix changes as well, and its target must still be set.
    engine.setMacros (knobValues ({ { "b_attack", 0.0f }, { "mix", 0.4f } }));
    EXPECT_EQ (engine.getShapedB().values,
               Engine::shapeB (fm::defaultPatch(), ShapeKnobs { 0.0, 0.5, 0.5, 0.5 }, 2).values);
    EXPECT_NEAR (engine.getLayerMix().getMixTarget(), 0.4, 1e-7);
    render();
    // After a render, engine B plays exactly the reshaped patch.
    EXPECT_EQ (engine.engineB()->currentPatch().values, engine.getShapedB().values);
    engine.collectRetired();
}

} // namespace
} // namespace nyvel::veltrin
