/*
 * Times the output stage on one 128-frame block at 48 kHz, with oversampling 1 or 2 and the
 * character effects off or on, reporting output frames as items.
 */
#include "fm/OutputStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using nyvel::fm::Idx;
using nyvel::fm::OutputStage;
using nyvel::fm::Patch;

constexpr int blockFrames = 128;

Patch characterPatch (bool effects)
{
    Patch p = nyvel::fm::defaultPatch();
    if (effects)
    {
        const auto& ix = nyvel::fm::idx();
        p.values[(size_t) ix.era] = 0.3;
        p.values[(size_t) ix.tilt] = 0.6;
        p.values[(size_t) ix.chorusMix] = 0.5;
        p.values[(size_t) ix.chorusDepth] = 0.8;
    }
    return p;
}

// One 128-frame block at 48 kHz; args: oversampling factor, character effects on (0/1).
void outputStageBlock (benchmark::State& state)
{
    const int oversampling = (int) state.range (0);
    const Patch patch = characterPatch (state.range (1) != 0);

    OutputStage stage (48000.0);
    stage.setOversampling (oversampling);

    // The mix inputs hold blockFrames × oversampling samples, 256 each at os 2, while the outputs
    // hold 128; two sines of different rates keep the sides unlike.
    std::vector<float> mixL ((size_t) (blockFrames * oversampling)), mixR (mixL.size());
    for (size_t n = 0; n < mixL.size(); ++n)
    {
        mixL[n] = (float) (0.6 * std::sin (0.031 * (double) n));
        mixR[n] = (float) (0.6 * std::sin (0.017 * (double) n));
    }
    std::vector<float> left (blockFrames), right (blockFrames);

    for (auto _ : state)
    {
        auto result = stage.process (patch, mixL.data(), mixR.data(), left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize (result);
        // Makes the stage's writes to the output buffers count as observable, so they are not
        // optimised away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockFrames);
}

BENCHMARK (outputStageBlock)->ArgsProduct ({ { 1, 2 }, { 0, 1 } })->ArgNames ({ "os", "fx" });

} // namespace
