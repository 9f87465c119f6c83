#include "veltrin/FmPresets.h"
#include "veltrin/LayerB.h"

#include "VeltrinData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace
{

using namespace nyvel;

std::string_view resource (const char* name)
{
    int size = 0;
    const char* data = VeltrinData::getNamedResource (name, size);
    return { data, static_cast<std::size_t> (size) };
}

const fm::Patch& presetPatch (std::string_view name)
{
    const auto& all = veltrin::veltrinFmPresetsAll();
    return all[static_cast<std::size_t> (veltrin::fmPresetIndex (all, name))].patch;
}

// What the first use of the preset lists costs: both banks parsed into the full, sorted list,
// and the visible list filtered from it.
void BM_ParseBothBanksAndBuildLists (benchmark::State& state)
{
    const auto presets = resource ("fm_presets_json");
    const auto factory = resource ("fm_factory_json");
    for (auto _ : state)
    {
        auto all = veltrin::parseFmPresets (presets, factory, true);
        std::vector<veltrin::FmPreset> visible;
        std::copy_if (all.begin(), all.end(), std::back_inserter (visible),
                      [] (const veltrin::FmPreset& preset) { return ! veltrin::fmPresetHidden (preset.cat); });
        benchmark::DoNotOptimize (visible.data());
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (presets.size() + factory.size()));
}
BENCHMARK (BM_ParseBothBanksAndBuildLists)->Unit (benchmark::kMillisecond);

// Presets typical of what the worker levels: the default pad, a key, and the busiest sound of
// the library (three unison voices and a morphing routing).
void BM_MeasureFmLevel (benchmark::State& state, std::string_view name)
{
    const auto& patch = presetPatch (name);
    for (auto _ : state)
        benchmark::DoNotOptimize (veltrin::measureFmLevel (patch));
}
BENCHMARK_CAPTURE (BM_MeasureFmLevel, WarmBlanket, std::string_view ("Warm Blanket"))->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_MeasureFmLevel, TinePiano, std::string_view ("Tine Piano"))->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_MeasureFmLevel, AuroraEngine, std::string_view ("Aurora Engine"))->Unit (benchmark::kMillisecond);

// Every preset of the library in turn; "per_preset" is the mean time of one measurement.
void BM_MeasureFmLevelWholeLibrary (benchmark::State& state)
{
    const auto& all = veltrin::veltrinFmPresetsAll();
    for (auto _ : state)
        for (const auto& preset : all)
            benchmark::DoNotOptimize (veltrin::measureFmLevel (preset.patch));
    state.counters["per_preset"] = benchmark::Counter (static_cast<double> (all.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_MeasureFmLevelWholeLibrary)->Unit (benchmark::kMillisecond)->Iterations (1);

// The worker's path for every published layer-B patch.
void BM_Levelled (benchmark::State& state, std::string_view name)
{
    const auto& patch = presetPatch (name);
    for (auto _ : state)
    {
        auto result = veltrin::levelled (patch);
        benchmark::DoNotOptimize (result.gain);
    }
}
BENCHMARK_CAPTURE (BM_Levelled, WarmBlanket, std::string_view ("Warm Blanket"))->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Levelled, AuroraEngine, std::string_view ("Aurora Engine"))->Unit (benchmark::kMillisecond);

} // namespace
