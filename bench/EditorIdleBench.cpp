// What an open editor costs while nothing happens: its timers and repaints, as a share of one
// core. Run it under xvfb-run to include painting to a real window; without a display the
// editor is not on screen and only its timers count.
#include "plugin/VeltrinProcessor.h"
#include "ui/XErrors.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
// One step of JUCE's message loop (what runDispatchLoopUntil runs; this build leaves that out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// The message thread's own CPU time: timers and repaints run there. The processor's threads
// (feeder, worker) would only add their own noise to a difference of two measurements.
double messageThreadCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Delivers messages for `seconds` and returns the message thread's CPU time meanwhile, in seconds.
double cpuWhilePumping (double seconds)
{
    const double start = messageThreadCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return messageThreadCpuSeconds() - start;
}

void BM_EditorIdle (benchmark::State& state)
{
    constexpr double kSeconds = 3.0;
    const bool onScreen = haveDisplay();
    if (onScreen)
        tolerateXErrors();

    VeltrinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto settleBy = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! processor.isLayerBSettled() && std::chrono::steady_clock::now() < settleBy)
        cpuWhilePumping (0.05);

    double alone = 0.0;
    double withEditor = 0.0;
    for (auto _ : state)
    {
        alone += cpuWhilePumping (kSeconds);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        if (onScreen)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        // Not idle yet: the first paint, and JUCE's repaint manager, which keeps polling for three
        // seconds after the last paint before it rests.
        cpuWhilePumping (4.0);
        withEditor += cpuWhilePumping (kSeconds);
        editor.reset();
    }
    const double iterations = static_cast<double> (state.iterations());
    state.counters["message_thread_alone_pct"] = 100.0 * alone / (kSeconds * iterations);
    state.counters["editor_idle_pct"] = 100.0 * (withEditor - alone) / (kSeconds * iterations);
    state.counters["on_screen"] = onScreen ? 1.0 : 0.0;
    processor.releaseResources();
}
BENCHMARK (BM_EditorIdle)->Unit (benchmark::kSecond)->Iterations (4);

} // namespace
