/*
 * Drives BWorker, which runs on its own thread, takes posted jobs (select, mutate, undo, reset,
 * restore) and hands each new layer B to the audio side by storing a pointer in an atomic mailbox.
 * The fixture gives it parameters of its own, a search that appends "+" and blocks on an event,
 * and a levelling that keeps gain 1. A typical test posts jobs, waits until settled() holds, then
 * checks the delivered patch name and the counters steps, undoDepth and publications, or the saved
 * JSON. The last stop test uses a real processor and its own worker.
 */
#include "Eventually.h"
#include "patch/PatchJson.h"
#include "plugin/BWorker.h"
#include "plugin/VeltrinProcessor.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
juce::StringArray presetNames()
{
    juce::StringArray names;
    // Names are added in preset order, so layer_b choice index i names preset i.
    for (const auto& preset : nyvel::veltrin::veltrinFmPresets())
        names.add (preset.name);
    return names;
}

std::unique_ptr<juce::AudioParameterChoice> directionSwitch (const char* axis)
{
    // Default index 1 is "off"; index 0 asks for direction -1 and index 2 for +1, as the mutate
    // test checks.
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { juce::String ("dir_") + axis, 1 }, axis,
                                                         juce::StringArray { "-", "off", "+" }, 1);
}

// A worker on parameters of its own, with a stand-in search that renames the patch (one "+" per
// step) and can be held until the test lets it finish, and a levelling that keeps every gain.
class Worker : public testing::Test
{
protected:
    void SetUp() override
    {
        // Wiring order: preset choice, amount, five direction switches, mailbox, wake event,
        // search, levelling.
        worker = std::make_unique<BWorker> (BWorker::Wiring {
            layerB, amount,
            { dirBright.get(), dirLen.get(), dirMove.get(), dirAggr.get(), dirDirt.get() },
            mailbox, feederWake,
            [this] (const nyvel::fm::Patch& from, double stepAmount, const nyvel::mut::Directions& directions,
                    std::uint32_t& seed, const std::atomic<bool>& stop) -> std::optional<nyvel::fm::Patch> {
                lastAmount = stepAmount;
                lastDirections = directions;
                // Advancing the seed shows each search moved it forward.
                ++seed;
                // Waits in 5 ms slices, and returns no patch as soon as stop is set, so a held
                // search can still be abandoned.
                while (! release.wait (5))
                    if (stop)
                        return std::nullopt;
                auto patch = from;
                patch.name += "+";
                return patch;
            },
            // Levelling renders seconds of audio; what it measures is not this worker's concern.
            [] (const nyvel::fm::Patch& patch, const std::atomic<bool>&) { return nyvel::veltrin::LayerB { patch, 1.0 }; } });
        // Signalled before the thread starts, so searches pass straight through unless a test
        // resets the event.
        release.signal();
        worker->startThread (juce::Thread::Priority::low);
        // With no job posted, the worker must settle on its own, having delivered preset 0.
        ASSERT_TRUE (idle());
    }

    void TearDown() override
    {
        // The worker goes first so its thread has stopped before the last delivered layer is taken
        // out of the mailbox and deleted.
        worker.reset();
        delete mailbox.exchange (nullptr);
    }

    // Posts the job and waits until the worker has nothing left to do.
    void run (int kind, int index = 0, std::string text = {})
    {
        worker->post ({ kind, index, std::move (text) });
        ASSERT_TRUE (idle());
    }

    bool idle() { return eventually ([this] { return worker->settled(); }); }

    std::string delivered() const
    {
        const auto* layer = mailbox.load();
        // An empty name means nothing has been delivered yet.
        return layer != nullptr ? layer->patch.name : std::string();
    }

    static std::string presetName (int index) { return nyvel::veltrin::veltrinFmPresets()[(size_t) index].name; }

    juce::AudioParameterChoice layerB { juce::ParameterID { "layer_b", 1 }, "Layer B", presetNames(), 0 };
    juce::AudioParameterFloat amount { juce::ParameterID { "b_amount", 1 }, "Amount", 0.0f, 1.0f, 0.3f };
    std::unique_ptr<juce::AudioParameterChoice> dirBright = directionSwitch ("bright"), dirLen = directionSwitch ("len"),
                                                dirMove = directionSwitch ("move"), dirAggr = directionSwitch ("aggr"),
                                                dirDirt = directionSwitch ("dirt");
    std::atomic<nyvel::veltrin::LayerB*> mailbox { nullptr };
    juce::WaitableEvent feederWake;
    // Manual reset: once signalled it stays open for every later search until reset.
    juce::WaitableEvent release { true };
    // -1 marks that no search has run.
    double lastAmount = -1.0;
    nyvel::mut::Directions lastDirections;
    std::unique_ptr<BWorker> worker;
};
} // namespace

TEST_F (Worker, LoadsThePresetTheParameterNamesWithoutAJob)
{
    EXPECT_EQ (delivered(), presetName (0));
    // Changing the parameter alone, with no job, makes the worker load preset 5 with steps at 0.
    layerB = 5;
    ASSERT_TRUE (idle());
    EXPECT_EQ (delivered(), presetName (5));
    EXPECT_EQ (worker->steps, 0);
    EXPECT_EQ (worker->jsonAndSteps().first, nyvel::fm::toJson (nyvel::veltrin::veltrinFmPresets()[5].patch));
}

TEST_F (Worker, ARunOfSelectsQueuedBehindAJobLoadsOnlyTheLast)
{
    // Holding the search keeps the mutate in progress while the selects pile up behind it.
    release.reset();
    worker->post ({ BWorker::mutate, 0, {} });
    ASSERT_TRUE (eventually ([this] { return worker->mutating.load(); }));
    const int before = worker->publications;
    layerB = 9;
    for (int index : { 3, 7, 9 })
        worker->post ({ BWorker::select, index, {} });
    release.signal();
    ASSERT_TRUE (idle());
    EXPECT_EQ (worker->publications, before + 2); // the MUTATE and preset 9
    EXPECT_EQ (delivered(), presetName (9));
}

TEST_F (Worker, UndoAndResetWalkTheHistory)
{
    for (int i = 0; i < 3; ++i)
        run (BWorker::mutate);
    EXPECT_EQ (worker->steps, 3);
    EXPECT_EQ (worker->undoDepth, 3);

    run (BWorker::undo);
    EXPECT_EQ (worker->steps, 2);
    EXPECT_EQ (delivered(), presetName (0) + "++");
    const auto stepTwo = worker->jsonAndSteps().first;

    // Three mutates give depth 3, the undo drops it to 2, and reset pushes the step-two patch,
    // which brings it back to 3.
    run (BWorker::reset);
    EXPECT_EQ (worker->steps, 0);
    EXPECT_EQ (worker->undoDepth, 3);
    EXPECT_EQ (delivered(), presetName (0));

    // RESET at steps 0 does nothing; UNDO brings back the patch RESET replaced.
    run (BWorker::reset);
    EXPECT_EQ (worker->undoDepth, 3);
    run (BWorker::undo);
    EXPECT_EQ (worker->steps, 2);
    EXPECT_EQ (worker->jsonAndSteps().first, stepTwo);
}

TEST_F (Worker, TheHistoryKeepsTheNewest32Steps)
{
    // 34 mutates but depth capped at 32, so 32 undos stop at step 34 - 32 = 2 and a further undo
    // publishes nothing.
    for (int i = 0; i < 34; ++i)
        run (BWorker::mutate);
    EXPECT_EQ (worker->undoDepth, 32);
    for (int i = 0; i < 32; ++i)
        run (BWorker::undo);
    EXPECT_EQ (worker->steps, 2);
    EXPECT_EQ (worker->undoDepth, 0);
    const int before = worker->publications;
    run (BWorker::undo);
    EXPECT_EQ (worker->steps, 2);
    EXPECT_EQ (worker->publications, before);
}

TEST_F (Worker, SelectingAPresetClearsTheHistory)
{
    run (BWorker::mutate);
    layerB = 4;
    run (BWorker::select, 4);
    EXPECT_EQ (worker->undoDepth, 0);
    // The history is empty after the select, so this undo changes nothing and preset 4 stays.
    run (BWorker::undo);
    EXPECT_EQ (worker->steps, 0);
    EXPECT_EQ (delivered(), presetName (4));
}

TEST_F (Worker, MutateAsksForTheSwitchedOnDirectionsWithTheAmount)
{
    *dirBright = 2;
    *dirMove = 0;
    amount = 0.8f;
    run (BWorker::mutate);
    // Only the two switched-on axes are passed, in wiring order: bright (index 2, +1) before move
    // (index 0, -1).
    ASSERT_EQ (lastDirections.size(), 2u);
    EXPECT_EQ (lastDirections[0].axis, "bright");
    EXPECT_EQ (lastDirections[0].direction, 1);
    EXPECT_EQ (lastDirections[1].axis, "move");
    EXPECT_EQ (lastDirections[1].direction, -1);
    EXPECT_NEAR (lastAmount, 0.8, 1e-6);
}

TEST_F (Worker, RestoreCountsAsOneStepOrFallsBackToThePreset)
{
    auto patch = nyvel::veltrin::veltrinFmPresets()[2].patch;
    patch.name = "Kept";
    layerB = 6;
    // Valid JSON counts as one step and keeps the patch's own name.
    run (BWorker::restore, 6, nyvel::fm::toJson (patch));
    EXPECT_EQ (worker->steps, 1);
    EXPECT_EQ (delivered(), "Kept");

    for (const char* broken : { "", "{", "{\"name\": 3", "nonsense" })
    {
        // Each broken text falls back to preset 6 with steps at 0.
        run (BWorker::restore, 6, broken);
        EXPECT_EQ (worker->steps, 0) << broken;
        EXPECT_EQ (delivered(), presetName (6)) << broken;
    }
}

TEST_F (Worker, UnknownKindsAreIgnored)
{
    run (BWorker::mutate);
    const int before = worker->publications;
    // Neither 7 nor -1 names a job, so nothing is published and steps stay at 1.
    run (7);
    run (-1);
    EXPECT_EQ (worker->publications, before);
    EXPECT_EQ (worker->steps, 1);
}

TEST (WorkerStop, ARealMutateIsAbandonedWhenTheProcessorGoesAway)
{
    auto processor = std::make_unique<VeltrinProcessor>();
    ASSERT_TRUE (eventually ([&] { return processor->bWorker.settled(); }));
    processor->bWorker.post ({ BWorker::mutate, processor->bWorker.layerBIndex(), {} });
    ASSERT_TRUE (eventually ([&] { return processor->bWorker.mutating.load(); }));
    // stop() is expected to report true while a real search is running, and the abandoned search
    // adds no step.
    EXPECT_TRUE (processor->bWorker.stop());
    EXPECT_EQ (processor->bWorker.steps, 0);
    processor.reset();
}

TEST_F (Worker, TheSavedPatchFollowsASelectOrRestoreStillWaiting)
{
    release.reset();
    worker->post ({ BWorker::mutate, 0, {} });
    ASSERT_TRUE (eventually ([this] { return worker->mutating.load(); }));

    worker->post ({ BWorker::restore, 0, "{\"name\": \"Waiting\"}" });
    // Even before the held mutate lets the worker reach it, the saved JSON already follows the
    // waiting restore, counted as one step.
    EXPECT_EQ (worker->jsonAndSteps(), std::make_pair (std::string ("{\"name\": \"Waiting\"}"), 1));
    worker->post ({ BWorker::select, 0, {} });
    EXPECT_EQ (worker->jsonAndSteps().second, 0);

    release.signal();
    ASSERT_TRUE (idle());
    // The mutate finishing afterwards does not put its step back into the saved state.
    EXPECT_EQ (worker->jsonAndSteps().second, 0);
}
