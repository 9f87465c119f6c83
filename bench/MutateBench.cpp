/*
 * Times the MUTATE search and its parts on the three typical patches: a whole directed mutation,
 * one render of one note, the features measured from that render, and how soon a running search
 * returns once its stop flag is raised. Benchmarks pick their patch by index into typicalPatches,
 * so 0, 1 and 2 mean piano, pad and bass.
 */
#include "MutatePatches.h"

#include "mut/Features.h"
#include "mut/Mutate.h"
#include "mut/Render.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nyvel::bench
{
namespace
{

const fm::Patch& typical (int index)
{
    // Built once on first use and kept for the program's life, so the reference stays valid; the
    // index is not checked and must be 0 to 2.
    static const auto kPatches = typicalPatches();
    return kPatches[(std::size_t) index].second;
}

// One MUTATE click as the plug-in makes it: amount at its default, strength 1, chaos 0.5.
void mutateClick (benchmark::State& state)
{
    const fm::Patch& base = typical ((int) state.range (0));
    const mut::Directions oneOn { { "bright", 1 } };
    const mut::Directions threeOn { { "bright", -1 }, { "len", 1 }, { "move", 1 } };
    // The second argument chooses: 1 gives the single-direction set, anything else (3 in the
    // registration) the three-direction set.
    const mut::Directions& dirs = state.range (1) == 1 ? oneOn : threeOn;
    std::uint32_t seed = 12345;
    for (auto _ : state)
    {
        auto result = veltrin::mutateDirected (base, 0.3, dirs, seed, 1.0, 0.5);
        benchmark::DoNotOptimize (result);
    }
    // Set after the timed loop, so building the list again here is not measured.
    state.SetLabel (typicalPatches()[(std::size_t) state.range (0)].first + (state.range (1) == 1 ? ", one direction" : ", three directions"));
}
// Six runs, each patch with one and with three directions; wall time is reported rather than this
// thread's CPU time, and each run lasts at least two seconds.
BENCHMARK (mutateClick)->ArgsProduct ({ { 0, 1, 2 }, { 1, 3 } })->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

// One judge render: one patch, one note, 1.3 s at 32 kHz.
void renderOneNote (benchmark::State& state)
{
    const std::vector<fm::Patch> list { typical ((int) state.range (0)) };
    std::vector<std::vector<float>> sides;
    for (auto _ : state)
    {
        sides.clear();
        auto mids = mut::renderFm (list, 48, &sides);
        benchmark::DoNotOptimize (mids);
    }
}
BENCHMARK (renderOneNote)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

// Measuring one judge render.
void measureOneNote (benchmark::State& state)
{
    const std::vector<fm::Patch> list { typical ((int) state.range (0)) };
    std::vector<std::vector<float>> sides;
    // Rendered once outside the loop so only the measuring is timed; index 0 of each result
    // matches the single patch in list.
    const auto mids = mut::renderFm (list, 48, &sides);
    for (auto _ : state)
    {
        mut::Features f = mut::features (mids[0], mut::Cfg::renderRate);
        mut::stereoFeatures (f, mids[0], sides[0], mut::Cfg::renderRate);
        benchmark::DoNotOptimize (f);
    }
}
BENCHMARK (measureOneNote)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

// Time from raising the stop flag to the search's return, with the flag raised 50 ms in.
void abandonLatency (benchmark::State& state)
{
    const mut::Directions dirs { { "bright", 1 } };
    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::uint32_t seed = 1;
        std::chrono::steady_clock::time_point raised;
        std::thread stopper ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            raised = std::chrono::steady_clock::now();
            stop = true;
        });
        auto result = veltrin::mutateDirected (typical (1), 0.3, dirs, seed, 1.0, 0.5, { &stop, false });
        const auto returned = std::chrono::steady_clock::now();
        stopper.join();
        benchmark::DoNotOptimize (result);
        // raised is written by the stopper thread and read only after join; timing from raising to
        // return leaves the 50 ms wait out.
        state.SetIterationTime (std::chrono::duration<double> (returned - raised).count());
    }
}
BENCHMARK (abandonLatency)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

} // namespace
} // namespace nyvel::bench
