/*
 * Checks how layer B's engine behaves when the "mix" light value takes it out of hearing and
 * brings it back. Each test drives the fixture's engine with notes, pedal, bend or all-notes-off
 * while B is heard or silent, closes B by mixing to A and rendering until `isLayerBActive` turns
 * false, then reopens it. It then reads engine B's gated keys, pedal, bend or voice count. The
 * order is part of each case: what happens before, during or after the close decides what may
 * still be gated.
 */
#include "veltrin/EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::gatedKeys;
using Keys = std::vector<int>;

// Layer B falling silent and coming back: nothing it played, held or bent before may outlive
// its key, its pedal or an all-notes-off.
class LayerBLifecycle : public test::EngineFixture
{
protected:
    // Takes the mix to A only and renders until layer B has stopped.
    void closeLayerB()
    {
        light ({ { "mix", 0.0f } });
        // The cap of 200 blocks keeps a fade that never ends from hanging the test; the assertion
        // after it then reports the failure.
        for (int i = 0; i < 200 && engine.isLayerBActive(); ++i)
            render();
        ASSERT_FALSE (engine.isLayerBActive());
    }

    // Keys gated in engine B once it is heard again.
    Keys gatedAfterReopening()
    {
        openLayerB();
        return gatedKeys (engine.engineB());
    }
};

TEST_F (LayerBLifecycle, KeyStruckDuringTheFadeOutIsReleasedAfterIt)
{
    openLayerB();
    light ({ { "mix", 0.0f } });
    // Mix has only just been set to 0, so the fade is still running and B still receives the key
    // struck next.
    ASSERT_TRUE (engine.isLayerBActive());
    engine.noteOn (60, 100);
    render();
    ASSERT_EQ (gatedKeys (engine.engineB()), Keys { 60 });

    closeLayerB();
    // The key is released while B is silent; on reopening, B must not keep it gated.
    engine.noteOff (60);
    EXPECT_TRUE (gatedAfterReopening().empty());
}

TEST_F (LayerBLifecycle, PedalReleasedWhileSilentDoesNotHoldLaterNotes)
{
    openLayerB();
    engine.sustain (true);
    engine.noteOn (60, 100);
    engine.noteOff (60);
    render();
    closeLayerB();
    // The pedal is lifted while B is silent, so B must pick up "pedal off" when it is heard again.
    engine.sustain (false);

    EXPECT_TRUE (gatedAfterReopening().empty());
    EXPECT_FALSE (engine.engineB()->isSustainOn());
    engine.noteOn (62, 100);
    render();
    engine.noteOff (62);
    render();
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
}

TEST_F (LayerBLifecycle, PedalPressedWhileSilentHoldsLaterNotes)
{
    closeLayerB();
    engine.sustain (true);
    // The pedal went down while B was silent; B must take that pedal state on reopening, so a
    // released key stays gated.
    openLayerB();
    EXPECT_TRUE (engine.engineB()->isSustainOn());
    engine.noteOn (62, 100);
    render();
    engine.noteOff (62);
    render();
    EXPECT_EQ (gatedKeys (engine.engineB()), Keys { 62 });
}

TEST_F (LayerBLifecycle, BendMovedWhileSilentIsTheBendHeardAfterwards)
{
    openLayerB();
    engine.pitchBend (1.0);
    render();
    closeLayerB();
    engine.pitchBend (-0.25);

    openLayerB();
    // Exact equality: both engines must report the bend last set, not the 1.0 that B had before it
    // fell silent.
    EXPECT_EQ (engine.engineB()->getBend(), -0.25);
    EXPECT_EQ (engine.engineA()->getBend(), -0.25);
}

TEST_F (LayerBLifecycle, SilentLayerBKeepsNoVoices)
{
    openLayerB();
    engine.noteOn (60, 100);
    render();
    closeLayerB();
    EXPECT_EQ (engine.engineB()->activeVoiceCount(), 0);
    // After the close, key 60 must map to -1 in B as well as leaving B with no active voices.
    EXPECT_EQ (engine.getKeyB (60), -1);
}

TEST_F (LayerBLifecycle, AllNotesOffLeavesNoPedalBehind)
{
    openLayerB();
    engine.sustain (true);
    engine.noteOn (60, 100);
    render();
    // All-notes-off arrives with the pedal down; key 64, struck and released afterwards, must not
    // stay gated in either engine, so the pedal must have been cleared too.
    engine.allNotesOff();
    engine.noteOn (64, 100);
    render();
    engine.noteOff (64);
    render();
    EXPECT_TRUE (gatedKeys (engine.engineA()).empty());
    EXPECT_TRUE (gatedKeys (engine.engineB()).empty());
}

} // namespace
} // namespace nyvel::veltrin
