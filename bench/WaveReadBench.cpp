// Cost of the chunked wave-table read per position, on each instruction set this machine runs:
// the figure behind choosing AVX2 at run time. 16 positions per call, as the voices read them.
#include "banks/WaveBanks.h"
#include "fm/InstructionSet.h"
#include "fm/OperatorWave.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
using nyvel::fm::InstructionSet;

void BM_ReadFrames (benchmark::State& state)
{
    const auto set = static_cast<InstructionSet> (state.range (0));
    if (nyvel::fm::runnableInstructionSet (set) != set)
    {
        state.SkipWithError ("this machine does not run the instruction set");
        return;
    }
    const auto banks = nyvel::fm::allBanks();
    const auto& level = banks.front()->levels.front();

    std::array<double, 16> x {};
    std::array<double, 16> values {};
    double phase = 0.0;
    for (auto _ : state)
    {
        for (double& p : x)
        {
            phase += 0.0137;
            p = level.size * (phase - std::floor (phase));
        }
        nyvel::fm::readFrames (level.data.data(), level.size, x.data(), values.data(), 16, set);
        benchmark::DoNotOptimize (values.data());
    }
    state.counters["s/position"] = benchmark::Counter (16.0 * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (BM_ReadFrames)
    ->ArgName ("avx2")
    ->Arg (static_cast<int> (InstructionSet::Baseline))
    ->Arg (static_cast<int> (InstructionSet::Avx2));
