// Cost of the two-layer engine at 48 kHz with both layers audible and an eight-note chord held,
// per host block. The "s/sample" counter is the figure to read: real time allows 20.8 us.
#include "veltrin/Engine.h"
#include "veltrin/Macros.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;

std::vector<float> knobsWithMix (float mix)
{
    std::vector<float> values;
    for (const auto& macro : nyvel::veltrin::macros())
        values.push_back (macro.def);
    values[static_cast<std::size_t> (nyvel::veltrin::macroIndex ("mix"))] = mix;
    return values;
}

void renderChord (benchmark::State& state, float mix)
{
    const int block = static_cast<int> (state.range (0));
    nyvel::veltrin::Engine engine;
    engine.prepare (kRate, block);
    engine.setLight (knobsWithMix (mix));

    std::vector<float> left (static_cast<std::size_t> (block)), right (left);
    for (const int key : { 43, 50, 55, 59, 62, 67, 71, 74 })
        engine.noteOn (key, 100);

    // Past the attacks and the mix glide: the steady cost of a held chord.
    for (int i = 0; i < static_cast<int> (kRate) / block; ++i)
        engine.render (left.data(), right.data(), block);

    for (auto _ : state)
    {
        engine.render (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    state.counters["s/sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EngineBothLayers (benchmark::State& state) { renderChord (state, 0.5f); }
void EngineLayerAOnly (benchmark::State& state) { renderChord (state, 0.0f); }

} // namespace

BENCHMARK (EngineBothLayers)->Arg (128)->Arg (512);
BENCHMARK (EngineLayerAOnly)->Arg (128);
