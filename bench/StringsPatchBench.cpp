#include "patch/Patch.h"
#include "veltrin/LayerBShape.h"
#include "veltrin/Macros.h"
#include "veltrin/StringsPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

std::vector<float> defaultKnobs()
{
    std::vector<float> values;
    for (const auto& m : nyvel::veltrin::macros())
        values.push_back (m.def);
    return values;
}

// The feeder's work when a layer-A knob moves: one full strings patch.
void BM_BuildStringsPatch (benchmark::State& state)
{
    auto values = defaultKnobs();
    const auto reg = static_cast<size_t> (nyvel::veltrin::macroIndex ("register"));
    int step = 0;
    for (auto _ : state)
    {
        // A knob sweep, as during automation.
        values[reg] = static_cast<float> (step++ % 101) / 100.0f;
        auto patch = nyvel::veltrin::buildPatch (values);
        benchmark::DoNotOptimize (patch.values.data());
    }
}
BENCHMARK (BM_BuildStringsPatch);

// The feeder's work when a layer-B knob or the key mode moves.
void BM_ShapeLayerB (benchmark::State& state)
{
    const auto preset = nyvel::fm::defaultPatch();
    int step = 0;
    for (auto _ : state)
    {
        const double k = static_cast<double> (step++ % 101) / 100.0;
        auto patch = nyvel::veltrin::shapeB (preset, { k, 0.5, 0.5, 1.0 - k }, nyvel::veltrin::kKeyModePoly);
        benchmark::DoNotOptimize (patch.values.data());
    }
}
BENCHMARK (BM_ShapeLayerB);

} // namespace
