// Cost per stereo sample of the layer effects and the output drive at 48 kHz, in 128-sample
// blocks (the engine's slice). The "s/sample" counter is the figure to read.
#include "veltrin/Body.h"
#include "veltrin/Ensemble.h"
#include "veltrin/OutputDrive.h"
#include "veltrin/Space.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct Signal
{
    std::vector<float> left, right;

    explicit Signal (size_t count) : left (count), right (count)
    {
        uint32_t state = 12345u;
        for (size_t n = 0; n < count; ++n)
        {
            state = state * 1664525u + 1013904223u;
            left[n] = (float) ((double) state / 4294967296.0 - 0.5);
            right[n] = -left[n];
        }
    }

    void silence()
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }
};

// Feeds `signal` to `effect` block by block until the benchmark stops; each block is copied
// into a work buffer first, so the input stays what it was.
template <typename Effect>
void measure (benchmark::State& state, Effect& effect, const Signal& signal)
{
    const size_t blocks = signal.left.size() / kBlock;
    std::vector<float> left (kBlock), right (kBlock);
    size_t block = 0;
    for (auto _ : state)
    {
        std::copy_n (signal.left.data() + block * kBlock, kBlock, left.data());
        std::copy_n (signal.right.data() + block * kBlock, kBlock, right.data());
        effect.process (left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        block = block + 1 == blocks ? 0 : block + 1;
    }
    state.counters["s/sample"] = benchmark::Counter ((double) state.iterations() * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BodySteady (benchmark::State& state)
{
    nyvel::veltrin::Body body;
    body.prepare (kRate);
    body.setTone (0.45);
    measure (state, body, Signal (1 << 15));
}
BENCHMARK (BM_BodySteady);

// The tone low-pass is recomputed every sample while the tone moves; it is sent from end to
// end every 64 blocks, so it never settles.
void BM_BodyGliding (benchmark::State& state)
{
    nyvel::veltrin::Body body;
    body.prepare (kRate);
    struct Gliding
    {
        nyvel::veltrin::Body& body;
        int blocks = 0;

        void process (float* left, float* right, int count)
        {
            if (blocks % 64 == 0)
                body.setTone ((blocks / 64) % 2 == 0 ? 0.0 : 1.0);
            ++blocks;
            body.process (left, right, count);
        }
    } gliding { body };
    measure (state, gliding, Signal (1 << 15));
}
BENCHMARK (BM_BodyGliding);

// Long after the input fell silent: the states must not have sunk into denormals.
void BM_BodyAfterSilence (benchmark::State& state)
{
    nyvel::veltrin::Body body;
    body.prepare (kRate);
    Signal signal (1 << 15);
    body.process (signal.left.data(), signal.right.data(), (int) signal.left.size());
    signal.silence();
    for (int i = 0; i < 10; ++i)
        body.process (signal.left.data(), signal.right.data(), (int) signal.left.size());
    measure (state, body, signal);
}
BENCHMARK (BM_BodyAfterSilence);

void BM_EnsembleOn (benchmark::State& state)
{
    nyvel::veltrin::Ensemble ensemble;
    ensemble.prepare (kRate);
    ensemble.set (0.7, 1.16);
    measure (state, ensemble, Signal (1 << 15));
}
BENCHMARK (BM_EnsembleOn);

void BM_EnsembleOff (benchmark::State& state)
{
    nyvel::veltrin::Ensemble ensemble;
    ensemble.prepare (kRate);
    ensemble.set (0.0, 0.6);
    measure (state, ensemble, Signal (1 << 15));
}
BENCHMARK (BM_EnsembleOff);

void BM_OutputDrive (benchmark::State& state)
{
    nyvel::veltrin::OutputDrive drive;
    drive.setTarget (0.98);
    measure (state, drive, Signal (1 << 15));
}
BENCHMARK (BM_OutputDrive);

void BM_SpaceOn (benchmark::State& state)
{
    nyvel::veltrin::Space space;
    space.prepare (kRate);
    space.set (0.21, 0.545);
    measure (state, space, Signal (1 << 15));
}
BENCHMARK (BM_SpaceOn);

void BM_SpaceOff (benchmark::State& state)
{
    nyvel::veltrin::Space space;
    space.prepare (kRate);
    space.set (0.0, 0.545);
    measure (state, space, Signal (1 << 15));
}
BENCHMARK (BM_SpaceOff);

// Two minutes after the input fell silent, the largest room still running: the tail must have
// been cut to zero rather than left circling among denormals.
void BM_SpaceAfterSilence (benchmark::State& state)
{
    nyvel::veltrin::Space space;
    space.prepare (kRate);
    space.set (0.6, 1.0);
    Signal signal (1 << 15);
    space.process (signal.left.data(), signal.right.data(), (int) signal.left.size());
    signal.silence();
    for (int i = 0; i < 176; ++i)
        space.process (signal.left.data(), signal.right.data(), (int) signal.left.size());
    measure (state, space, signal);
}
BENCHMARK (BM_SpaceAfterSilence);

} // namespace
