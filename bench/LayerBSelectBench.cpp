#include "plugin/VeltrinProcessor.h"
#include "veltrin/FmPresets.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// From choosing another layer-B preset to the first block that plays it: the worker's poll, the
// load and levelling, the feeder's hand-off and the audio thread's swap. The audio thread runs
// a 512-sample block every millisecond meanwhile, faster than real time, so the figure is the
// background work's and not a wait for the next block.
void BM_SelectToFirstAudio (benchmark::State& state)
{
    VeltrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.getParameters()[12]->setValueNotifyingHost (1.0f); // "mix": layer B alone
    auto* layerB = processor.parameters.getParameter ("layer_b");
    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    while (! processor.isLayerBSettled() || processor.engine.isSwapPending())
    {
        processor.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    int index = 0;
    std::vector<double> milliseconds;
    for (auto _ : state)
    {
        index = (index + 37) % (int) presets.size();
        const auto& wanted = presets[(size_t) index].name;
        const auto start = std::chrono::steady_clock::now();
        layerB->setValueNotifyingHost (layerB->convertTo0to1 ((float) index));
        do
        {
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } while (processor.engine.engineB()->currentPatch().name != wanted || processor.engine.isSwapPending());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        milliseconds.push_back (took.count() * 1000.0);
    }
    std::sort (milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["worst_ms"] = milliseconds.back();
}
BENCHMARK (BM_SelectToFirstAudio)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (24);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
