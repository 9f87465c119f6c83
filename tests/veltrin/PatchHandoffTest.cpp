/*
 * Tests how knob moves, layer-B presets and global bend and tune become patches and how those
 * patches reach the two-layer engine. Engine::Builder writes into a PatchUpdate that owns at most
 * one patch per layer plus gainB, where -1 means "leave the gain alone"; Builder::discard frees
 * whatever an update still holds. Engine::applyPatches takes the update and the tests expect it to
 * come back empty in every case shown. A layer-B preset that carries a gain while B is audible
 * waits for B's fade to reach silence before it is swapped in. Replaced, dropped and undeliverable
 * patches are counted back through collectRetired, and the last test runs the builder on its own
 * thread feeding a MessageQueue.
 */
#include "veltrin/Builder.h"
#include "veltrin/Engine.h"

#include "shared/MessageQueue.h"
#include "veltrin/EngineFixture.h"
#include "veltrin/PatchFields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::EngineFixture;
using test::field;
using test::knobValues;
using test::namedPatch;
using test::setField;
using Update = Engine::PatchUpdate;

// A preset with distinctive envelope, bend range and tune fields.
fm::Patch preset (const std::string& name)
{
    // Fields are set through setField, which throws on an unknown path, so a renamed field fails
    // the test instead of silently leaving a default value behind.
    fm::Patch patch = fm::defaultPatch();
    patch.name = name;
    setField (patch, "ops.0.env.attack", 0.4);
    setField (patch, "voice.bendRange", 7.0);
    setField (patch, "voice.tune", 95.0);
    return patch;
}

// This is the reference for layer B: what Engine::shapeB makes of a patch. In the tests the second
// shape slot follows "b_decay" and the third follows "b_sustain"; keyMode is 2 unless a caller
// passes another value.
std::vector<double> shapedValues (const fm::Patch& patch, const ShapeKnobs& shape = { 0.5, 0.5, 0.5, 0.5 },
                                  int keyMode = 2)
{
    return Engine::shapeB (patch, shape, keyMode).values;
}

//==============================================================================
class BuilderTest : public ::testing::Test
{
protected:
    // One full build from the baseline knobs, then discarded, so each test starts from a builder
    // that has already built both layers and only reports what changes after that.
    void SetUp() override
    {
        builder.macros (base, update);
        Engine::Builder::discard (update);
    }

    // Knob values with no overrides. Each case moves one knob away from this set and then returns
    // to it.
    const std::vector<float> base = knobValues();
    Engine::Builder builder;
    // The builder writes into this update and it is reused, so every check is followed by discard;
    // otherwise an earlier patch would still be sitting here and mask the next result.
    Update update;
};

// Before any build exists, the first macros call builds both layers even for knobs that feed only
// one of them. gainB stays -1 because no preset came with a gain.
TEST (Builder, FirstMacrosCallBuildsBothLayers)
{
    Engine::Builder builder;
    Update update;
    const auto values = knobValues ({ { "register", 0.2f }, { "b_decay", 0.9f } });
    builder.macros (values, update);
    ASSERT_NE (update.patchA, nullptr);
    ASSERT_NE (update.patchB, nullptr);
    EXPECT_EQ (update.patchA->values, Engine::buildPatch (values).values);
    EXPECT_EQ (update.patchB->values, shapedValues (fm::defaultPatch(), { 0.5, 0.9f, 0.5, 0.5 }));
    EXPECT_EQ (update.gainB, -1.0);
}

// Each knob is set against the layer patches it must rebuild. Knobs such as "tone" or "mix"
// rebuild neither, and "mode" rebuilds both.
TEST_F (BuilderTest, RebuildsOnlyTheLayersAKnobFeeds)
{
    struct Case
    {
        const char* knob;
        bool a, b;
    };
    const Case cases[] {
        { "tone", false, false },     { "ensemble", false, false }, { "space", false, false },
        { "volume", false, false },   { "mix", false, false },      { "b_pitch", false, false },
        { "register", true, false },  { "bow", true, false },       { "glass", true, false },
        { "swell", true, false },     { "decay", true, false },     { "sustain", true, false },
        { "release", true, false },   { "motion", true, false },    { "octave", true, false },
        { "b_attack", false, true },  { "b_decay", false, true },   { "b_sustain", false, true },
        { "b_release", false, true }, { "mode", true, true },
    };
    for (const auto& c : cases)
    {
        // Pushes the knob to the end of its range farthest from its default: a default of 0.7
        // gives 0.0, while 0.3 or 0.5 gives 1.0. Any default in 0…1 therefore yields a value that
        // differs from it.
        const float moved = macros()[static_cast<std::size_t> (macroIndex (c.knob))].def > 0.5f ? 0.0f : 1.0f;
        builder.macros (knobValues ({ { c.knob, moved } }), update);
        EXPECT_EQ (update.patchA != nullptr, c.a) << c.knob;
        EXPECT_EQ (update.patchB != nullptr, c.b) << c.knob;
        EXPECT_EQ (update.gainB, -1.0) << c.knob;
        Engine::Builder::discard (update);

        // Going back to the baseline rebuilds the same layers again; that output is discarded so
        // the next case starts with an empty update.
        builder.macros (base, update);
        Engine::Builder::discard (update);
    }

    // Knobs that equal the last build produce nothing at all.
    builder.macros (base, update);
    EXPECT_TRUE (update.empty());
}

// Two builds with no discard between them: the second patch A replaces the first. The 0.8 read
// back is what "register" 1.0 gives, and B stays null because "register" feeds only A.
TEST_F (BuilderTest, AnUnsentUpdateKeepsOnlyTheNewestPatchOfEachLayer)
{
    builder.macros (knobValues ({ { "register", 0.0f } }), update);
    builder.macros (knobValues ({ { "register", 1.0f } }), update);
    ASSERT_NE (update.patchA, nullptr);
    EXPECT_NEAR (field (*update.patchA, "routing.a.mix.2"), 0.8, 1e-6);
    EXPECT_EQ (update.patchB, nullptr);
}

// "b_attack" at 0 divides the preset's attack by 8; in the second half, 1.0 multiplies it by 8, so
// 0.4 becomes 0.05 and then 3.2. layerB returns the gain it was given.
TEST_F (BuilderTest, NewPresetIsShapedAndCarriesItsGain)
{
    builder.macros (knobValues ({ { "b_attack", 0.0f } }), update);
    Engine::Builder::discard (update);

    EXPECT_EQ (builder.layerB (preset ("Glass Pad"), 2.5, update), 2.5);
    ASSERT_NE (update.patchB, nullptr);
    EXPECT_EQ (update.patchA, nullptr);
    EXPECT_EQ (update.gainB, 2.5);
    EXPECT_EQ (update.patchB->name, "Glass Pad");
    EXPECT_NEAR (field (*update.patchB, "ops.0.env.attack"), 0.4 / 8.0, 1e-9);
    Engine::Builder::discard (update);

    // Later reshapes start from the new preset and leave the gain alone.
    builder.macros (knobValues ({ { "b_attack", 1.0f } }), update);
    // This reshape starts from "Glass Pad" and not from the default patch, and it does not resend
    // the preset's gain.
    ASSERT_NE (update.patchB, nullptr);
    EXPECT_NEAR (field (*update.patchB, "ops.0.env.attack"), 0.4 * 8.0, 1e-9);
    EXPECT_EQ (update.gainB, -1.0);
}

// resend on a fresh builder produces nothing. Once a build exists, it rebuilds both layers from
// the last knobs and the last preset and repeats that preset's gain, even though the first update
// was discarded.
TEST (Builder, ResendNeedsAFirstBuild)
{
    Engine::Builder builder;
    Update update;
    builder.resend (update);
    EXPECT_TRUE (update.empty());

    const auto values = knobValues ({ { "glass", 0.6f }, { "b_sustain", 0.2f }, { "tone", 0.1f } });
    builder.macros (values, update);
    builder.layerB (preset ("Choir"), 0.75, update);
    Engine::Builder::discard (update);

    builder.resend (update);
    ASSERT_NE (update.patchA, nullptr);
    ASSERT_NE (update.patchB, nullptr);
    EXPECT_EQ (update.patchA->values, Engine::buildPatch (values).values);
    EXPECT_EQ (update.patchB->values, shapedValues (preset ("Choir"), { 0.5, 0.5, 0.2f, 0.5 }));
    EXPECT_EQ (update.gainB, 0.75);
}

// A bend range of 12 replaces the range in both layers, but B keeps its preset tune of 95.
// Repeating the same globals yields an empty update.
TEST_F (BuilderTest, GlobalsResendWithBendRangeAndTune)
{
    builder.layerB (preset ("Bell"), 1.0, update);
    Engine::Builder::discard (update);

    builder.globals (12, 0.0, update);
    ASSERT_NE (update.patchA, nullptr);
    ASSERT_NE (update.patchB, nullptr);
    EXPECT_EQ (field (*update.patchA, "voice.bendRange"), 12.0);
    EXPECT_EQ (field (*update.patchB, "voice.bendRange"), 12.0);
    EXPECT_EQ (field (*update.patchB, "voice.tune"), 95.0);
    Engine::Builder::discard (update);

    builder.globals (12, 0.0, update);
    EXPECT_TRUE (update.empty());

    // 442 Hz: 1200 log2(442/440) ≈ 7.85 cents on top of each patch's own tune, at most +100.
    const double cents = 1200.0 * std::log2 (442.0 / 440.0);
    // With bend range 0, each patch keeps its own: 2 for A and the preset's 7 for B. The 7.85
    // cents add to A's tune of 0, while B's 95 + 7.85 stops at 100.
    builder.globals (0, cents, update);
    ASSERT_NE (update.patchA, nullptr);
    EXPECT_NEAR (field (*update.patchA, "voice.tune"), 7.85, 0.005);
    EXPECT_EQ (field (*update.patchA, "voice.bendRange"), 2.0);
    EXPECT_EQ (field (*update.patchB, "voice.tune"), 100.0);
    EXPECT_EQ (field (*update.patchB, "voice.bendRange"), 7.0);
    Engine::Builder::discard (update);

    // Non-finite tune: negative infinity clamps to -100, and NaN falls back to 0.
    builder.globals (0, -std::numeric_limits<double>::infinity(), update);
    ASSERT_NE (update.patchA, nullptr);
    EXPECT_EQ (field (*update.patchA, "voice.tune"), -100.0);
    Engine::Builder::discard (update);

    builder.globals (0, std::numeric_limits<double>::quiet_NaN(), update);
    ASSERT_NE (update.patchA, nullptr);
    EXPECT_EQ (field (*update.patchA, "voice.tune"), 0.0);
}

// A default-constructed Patch has no values. own must fill it to full length and into range, then
// stamp the last globals (24 and 10) on it.
TEST (Builder, OwnRepairsAShortRecordBeforeWritingIt)
{
    Engine::Builder builder;
    Update update;
    builder.globals (24, 10.0, update);
    const auto owned = builder.own (fm::Patch {});
    EXPECT_EQ (test::firstUnnormalised (*owned), "");
    EXPECT_EQ (field (*owned, "voice.bendRange"), 24.0);
    EXPECT_EQ (field (*owned, "voice.tune"), 10.0);
}

// discard resets gainB to -1 as well as freeing both patches.
TEST (Builder, DiscardFreesAndEmpties)
{
    Update update { namedPatch ("a"), namedPatch ("b"), 3.0 };
    Engine::Builder::discard (update);
    EXPECT_TRUE (update.empty());
    EXPECT_EQ (update.gainB, -1.0);
}

//==============================================================================
using Handoff = EngineFixture;

// With B audible, a preset carrying gain 2 waits. Gain holds at 1 while the fade falls. At the
// swap, gain and target both jump to 2 with no glide, because B is silent at that moment.
TEST_F (Handoff, NewPresetWhileAudibleSwitchesInSilence)
{
    openLayerB();
    deliver (namedPatch ("New"), 2.0);
    EXPECT_TRUE (engine.isSwapPending());
    EXPECT_NE (engine.engineB()->currentPatch().name, "New");

    // The fade falls as exp(-t / 2 ms): below 0.001 after 664 samples, so the swap comes at
    // the start of the seventh 128-sample block.
    for (int block = 2; block <= 6; ++block)
    {
        render();
        EXPECT_TRUE (engine.isSwapPending()) << block;
        EXPECT_EQ (engine.getLayerMix().getGain(), 1.0);
    }
    EXPECT_LT (engine.getLayerMix().getFade(), 0.001);
    render();
    EXPECT_FALSE (engine.isSwapPending());
    EXPECT_EQ (engine.engineB()->currentPatch().name, "New");
    EXPECT_EQ (engine.getLayerMix().getGainTarget(), 2.0);
    EXPECT_EQ (engine.getLayerMix().getGain(), 2.0);

    // After the swap, the fade climbs back: 30 blocks bring it above 0.999.
    for (int block = 0; block < 30; ++block)
        render();
    EXPECT_GT (engine.getLayerMix().getFade(), 0.999);
}

// At mix zero there is nothing to fade out, so the preset and its gain target go through at once,
// with no swap left pending.
TEST_F (Handoff, NewPresetAtMixZeroIsDeliveredDirectly)
{
    deliver (namedPatch ("New"), 2.0);
    EXPECT_FALSE (engine.isSwapPending());
    EXPECT_EQ (engine.getLayerMix().getGainTarget(), 2.0);

    // Layer B is not rendered until the mix comes up; then it plays the new preset and glides
    // to its gain.
    openLayerB();
    EXPECT_EQ (engine.engineB()->currentPatch().name, "New");
    EXPECT_NEAR (engine.getLayerMix().getGain(), 2.0, 1e-3);
}

// A reshape carries gain -1, so it goes straight to engine B: no swap is pending and the fade
// stays at 1.
TEST_F (Handoff, ReshapeWhileAudibleIsImmediate)
{
    openLayerB();
    Engine::Builder builder;
    Update update;
    builder.macros (knobValues(), update);
    Engine::Builder::discard (update);

    builder.macros (knobValues ({ { "b_attack", 0.0f } }), update);
    ASSERT_NE (update.patchB, nullptr);
    const auto expected = update.patchB->values;
    engine.applyPatches (update);
    EXPECT_TRUE (update.empty());
    EXPECT_FALSE (engine.isSwapPending());
    render();
    EXPECT_EQ (engine.engineB()->currentPatch().values, expected);
    EXPECT_EQ (engine.getLayerMix().getFade(), 1.0);
}

// Clears the retired ring first, so the final count covers only what this test sends. Presets
// P1…P6 carry gains 2…7.
TEST_F (Handoff, SixPresetsInQuickSuccession)
{
    openLayerB();
    engine.collectRetired();

    for (int i = 1; i <= 6; ++i)
    {
        Update update { nullptr, namedPatch (std::string ("P").append (std::to_string (i))), 1.0 + i };
        engine.applyPatches (update);
        EXPECT_TRUE (update.empty());
    }
    // P1 to P4 were each replaced while waiting; P5 went to the engine without waiting and P6 is
    // the one pending.
    EXPECT_EQ (engine.getSupersededCount(), 4);
    EXPECT_TRUE (engine.isSwapPending());

    // P5 was waiting when P6 came, with no room left: it went to the engine at once.
    render();
    EXPECT_EQ (engine.engineB()->currentPatch().name, "P5");

    // Bounded, so a swap that never completes fails the assertions below instead of hanging the
    // test.
    for (int block = 0; block < 10 && engine.isSwapPending(); ++block)
        render();
    EXPECT_FALSE (engine.isSwapPending());
    EXPECT_EQ (engine.getSupersededCount(), 0);
    EXPECT_EQ (engine.engineB()->currentPatch().name, "P6");
    EXPECT_EQ (engine.getLayerMix().getGain(), 7.0);

    // The start-up patch, P5 and P1 to P4 all came back through the retired ring.
    EXPECT_EQ (engine.collectRetired(), 6);
}

// The reshape (gain -1) replaces the waiting preset but keeps that preset's gain of 3.
TEST_F (Handoff, ReshapeDuringTheFadeKeepsThePresetGain)
{
    openLayerB();
    deliver (namedPatch ("preset"), 3.0);
    Update reshaped { nullptr, namedPatch ("preset reshaped"), -1.0 };
    engine.applyPatches (reshaped);
    EXPECT_EQ (engine.getSupersededCount(), 1);

    for (int block = 0; block < 10 && engine.isSwapPending(); ++block)
        render();
    EXPECT_EQ (engine.engineB()->currentPatch().name, "preset reshaped");
    EXPECT_EQ (engine.getLayerMix().getGain(), 3.0);
}

// Gains of -1, NaN and infinity do not start a swap and leave the gain target at 1.
TEST_F (Handoff, UnusableGainMeansNoChange)
{
    openLayerB();
    for (const double gain : { -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        deliver (namedPatch ("no gain"), gain);
        EXPECT_FALSE (engine.isSwapPending()) << gain;
        EXPECT_EQ (engine.getLayerMix().getGainTarget(), 1.0) << gain;
    }
}

// Layer A has no fade handoff; one render is enough for engine A to play the patch.
TEST_F (Handoff, LayerAPatchGoesStraightToEngineA)
{
    Update update { namedPatch ("strings"), nullptr, -1.0 };
    engine.applyPatches (update);
    EXPECT_TRUE (update.empty());
    render();
    EXPECT_EQ (engine.engineA()->currentPatch().name, "strings");
}

// Without prepare there is no engine to receive the patches, so both come straight back: the count
// is 2.
TEST (HandoffUnprepared, PatchesWithoutAnEngineAreFreedByTheFeeder)
{
    Engine engine;
    Update update { namedPatch ("a"), namedPatch ("b"), 2.0 };
    engine.applyPatches (update);
    EXPECT_TRUE (update.empty());
    EXPECT_EQ (engine.collectRetired(), 2);
}

// 300 note-ons fill the queue, so the patch cannot be queued; it is retired at once, and engine A
// never receives it.
TEST_F (Handoff, PatchMeetingAFullQueueIsFreedByTheFeeder)
{
    for (int i = 0; i < 300; ++i)
        engine.noteOn (60, 100);
    Update update { namedPatch ("lost"), nullptr, -1.0 };
    engine.applyPatches (update);
    EXPECT_TRUE (update.empty());
    EXPECT_EQ (engine.collectRetired(), 1);

    render();
    EXPECT_NE (engine.engineA()->currentPatch().name, "lost");
}

// A waiting patch, superseded patches, a queued update and a dropped one are all left in flight on
// purpose; destroying the fixture must free every one of them.
TEST_F (Handoff, DestructionFreesEveryPatchInTransit)
{
    // Waiting, superseded, queued and undeliverable patches all at once; the sanitizer build
    // reports any leak or double free.
    openLayerB();
    for (int i = 0; i < 3; ++i)
    {
        Update update { namedPatch ("A"), namedPatch ("B"), 2.0 };
        engine.applyPatches (update);
    }
    render();
    Update queued { namedPatch ("A2"), namedPatch ("B2"), 2.0 };
    engine.applyPatches (queued);
    for (int i = 0; i < 300; ++i)
        engine.noteOn (60, 100);
    Update dropped { namedPatch ("A3"), nullptr, -1.0 };
    engine.applyPatches (dropped);

    EXPECT_TRUE (engine.isSwapPending());
    EXPECT_EQ (engine.getSupersededCount(), 3);
}

// Builder and audio loop run on separate threads and share only the ring and the engine.
TEST (HandoffThreads, FeederAndAudioThreadShareNoPatch)
{
    Engine engine;
    engine.prepare (48000.0, 256);
    MessageQueue<Update, 16> ring;
    std::atomic<bool> stop { false };
    std::atomic<int> presets { 0 };

    std::thread feeder ([&]
    {
        Engine::Builder builder;
        Update pending;
        for (int pass = 0; pass < 400; ++pass)
        {
            // "register" cycles through 7 values and "b_attack" through 3. A preset goes out on
            // every fifth pass (0, 5 … 395 gives 80 presets) and globals on every fiftieth.
            builder.macros (knobValues ({ { "register", (pass % 7) / 7.0f }, { "b_attack", (pass % 3) / 3.0f } }), pending);
            if (pass % 5 == 0)
            {
                builder.layerB (preset (std::string ("P").append (std::to_string (pass))), 1.0 + pass % 4, pending);
                ++presets;
            }
            if (pass % 50 == 0)
                builder.globals (pass % 3, pass * 0.01, pending);
            if (! pending.empty())
                ring.push (std::move (pending));
            engine.collectRetired();
            std::this_thread::yield();
        }
        // Retried until the ring accepts it, so the last preset always arrives and engine B must
        // end on it.
        Update last { nullptr, std::make_unique<fm::Patch> (preset ("last")), 1.0 };
        while (! ring.push (std::move (last)))
            std::this_thread::yield();
        stop = true;
        // Frees whatever pending still holds after the loop.
        Engine::Builder::discard (pending);
    });

    std::vector<float> left (256), right (256);
    engine.setLight (knobValues ({ { "mix", 0.6f } }));
    int key = 40;
    const auto drain = [&]
    {
        Update update;
        while (ring.pop (update))
            engine.applyPatches (update);
    };
    while (! stop)
    {
        drain();
        engine.noteOn (key, 100);
        engine.render (left.data(), right.data(), 256);
        engine.noteOff (key);
        // Steps the key by 5 modulo 40, keeping every note within 40…79.
        key = 40 + (key + 5) % 40;
    }
    feeder.join();
    drain();
    // After the final drain, these blocks give a swap that is still waiting time to complete
    // before the checks.
    for (int block = 0; block < 20; ++block)
        engine.render (left.data(), right.data(), 256);
    engine.collectRetired();

    EXPECT_EQ (presets.load(), 80);
    EXPECT_FALSE (engine.isSwapPending());
    EXPECT_EQ (engine.engineB()->currentPatch().name, "last");
}

} // namespace
} // namespace nyvel::veltrin
