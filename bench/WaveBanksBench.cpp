#include "banks/WaveBanks.h"

#include <benchmark/benchmark.h>

namespace
{

// What a fresh instance pays before its first note: all 20 banks (allBanks() caches, so
// the banks are generated directly).
void buildAllBanks (benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < nyvel::fm::kNumBanks; ++i)
            benchmark::DoNotOptimize (nyvel::fm::generateBank (i));
}
BENCHMARK (buildAllBanks)->Unit (benchmark::kMillisecond);

void buildOneBank (benchmark::State& state)
{
    const int index = (int) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (nyvel::fm::generateBank (index));
    state.SetLabel (nyvel::fm::generateBank (index)->name);
}
BENCHMARK (buildOneBank)->DenseRange (0, nyvel::fm::kNumBanks - 1)->Unit (benchmark::kMicrosecond);

} // namespace
