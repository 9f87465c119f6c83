// Cost of one FM engine at 48 kHz with 40 voices held, per 128-frame block.
// Counters: "s/voice-sample" and "cycles/voice-sample" (CPU time over every voice's output
// samples; cycles from the core clock measured by CoreClock.h, also shown as "core GHz") and "core share" (CPU time over the audio time
// rendered: 1.0 would be one whole core).
#include "patch/ParamSpec.h"
#include "patch/Patch.h"
#include "fm/InstructionSet.h"
#include "fm/Processor.h"

#include "CoreClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace
{
using nyvel::fm::InstructionSet;
using nyvel::fm::Patch;
using nyvel::fm::Processor;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kVoices = 40;

Patch withSettings (std::initializer_list<std::pair<const char*, double>> settings)
{
    Patch patch = nyvel::fm::defaultPatch();
    for (const auto& [path, value] : settings)
        nyvel::fm::setPath (patch, path, value);
    return patch;
}

// The default sound: a 3 → 2 → 1 → 0 phase-modulation chain, operator 0 alone in the output.
Patch defaultSound (bool hq)
{
    return withSettings ({ { "voice.maxVoices", kVoices }, { "character.hq", hq ? 1.0 : 0.0 } });
}

// All four operators audible and modulating, long curved envelope segments, matrix routes
// into pitch, index, level, warp and cutoff, and a swept four-pole filter with drive.
Patch heavySound (bool hq)
{
    Patch patch = withSettings ({
        { "voice.maxVoices", kVoices }, { "character.hq", hq ? 1.0 : 0.0 },
        { "routing.a.mix.0", 1 }, { "routing.a.mix.1", 0.7 }, { "routing.a.mix.2", 0.5 }, { "routing.a.mix.3", 0.4 },
        { "routing.a.m.0", 0.3 }, { "routing.a.m.1", 0.4 }, { "routing.a.m.6", 0.3 }, { "routing.a.m.12", 0.2 },
        { "ops.1.bank", 3 }, { "ops.1.wave", 0.6 }, { "ops.2.bank", 1 }, { "ops.2.wave", 0.35 },
        { "ops.3.bank", 7 }, { "ops.3.ratio", 2 }, { "ops.2.ratio", 3 }, { "ops.1.mode", 1 },
        { "ops.0.pan", -0.5 }, { "ops.3.pan", 0.6 },
        { "filter.type", 5 }, { "filter.cutoff", 2500 }, { "filter.reso", 0.4 }, { "filter.envAmount", 1.5 },
        { "filter.drive", 0.3 }, { "modEnv1.decay", 30 }, { "modEnv1.sustain", 0.2 },
        { "matrix.0.source", 1 }, { "matrix.0.dest", 12 }, { "matrix.0.depth", 0.01 },
        { "matrix.1.source", 3 }, { "matrix.1.dest", 1 }, { "matrix.1.depth", 0.5 },
        { "matrix.2.source", 2 }, { "matrix.2.dest", 4 }, { "matrix.2.depth", 0.2 },
        { "matrix.3.source", 6 }, { "matrix.3.dest", 11 }, { "matrix.3.op", 2 }, { "matrix.3.depth", -0.3 },
        { "matrix.4.source", 2 }, { "matrix.4.dest", 13 }, { "matrix.4.op", 1 }, { "matrix.4.depth", 0.2 },
    });
    for (int k = 0; k < 4; ++k)
    {
        const std::string env = "ops." + std::to_string (k) + ".env.";
        nyvel::fm::setPath (patch, env + "attack", 0.01 * (k + 1));
        nyvel::fm::setPath (patch, env + "decay", 30.0);
        nyvel::fm::setPath (patch, env + "sustain", 0.3);
    }
    return patch;
}

void renderHeld (benchmark::State& state, const Patch& patch, InstructionSet instructions = nyvel::fm::widestInstructionSet())
{
    Processor engine (kRate, patch);
    engine.setInstructionSet (instructions);
    std::vector<float> left (kBlock), right (kBlock);
    for (int v = 0; v < kVoices; ++v)
        engine.noteOnNow (36 + v, 0.8);

    // Past the attacks: the steady cost of a held chord.
    double time = 0.0;
    for (int i = 0; i < static_cast<int> (0.5 * kRate) / kBlock; ++i, time += kBlock / kRate)
        engine.process (left.data(), right.data(), kBlock, time);
    if (engine.activeVoiceCount() != kVoices)
        state.SkipWithError ("not every voice is sounding");

    for (auto _ : state)
    {
        engine.process (left.data(), right.data(), kBlock, time);
        time += kBlock / kRate;
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    const double blocks = static_cast<double> (state.iterations());
    const double voiceSamples = blocks * kBlock * kVoices;
    const double cyclesPerSecond = nyvel::bench::measuredCoreHz();
    const auto perTime = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["s/voice-sample"] = benchmark::Counter (voiceSamples, perTime);
    state.counters["cycles/voice-sample"] = benchmark::Counter (voiceSamples / cyclesPerSecond, perTime);
    state.counters["core GHz"] = cyclesPerSecond * 1e-9;
    state.counters["core share"] = benchmark::Counter (blocks * kBlock / kRate, perTime);
}

void FmDefaultPatch (benchmark::State& state) { renderHeld (state, defaultSound (state.range (0) != 0)); }
void FmHeavyPatch (benchmark::State& state) { renderHeld (state, heavySound (state.range (0) != 0)); }

// The same on the instructions every x86-64 processor runs, the path machines without AVX2 take.
void FmDefaultPatchBaseline (benchmark::State& state) { renderHeld (state, defaultSound (state.range (0) != 0), InstructionSet::Baseline); }
void FmHeavyPatchBaseline (benchmark::State& state) { renderHeld (state, heavySound (state.range (0) != 0), InstructionSet::Baseline); }

// Other work on the machine only ever slows a run down, so with --benchmark_repetitions the
// fastest run ("_min") is the figure closest to the engine's own cost.
double fastest (const std::vector<double>& runs)
{
    return *std::min_element (runs.begin(), runs.end());
}

} // namespace

BENCHMARK (FmDefaultPatch)->ArgName ("hq")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (FmHeavyPatch)->ArgName ("hq")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (FmDefaultPatchBaseline)->ArgName ("hq")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (FmHeavyPatchBaseline)->ArgName ("hq")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
