// Cost of the plug-in per output frame, the processor driven as a host drives it: 48 kHz,
// 512-frame blocks, a held chord of 0, 1, 8 or 12 notes, "mix" at 0, 0.5 or 1.
//
// Counters: "ns/frame" (the whole processBlock over the frames it returned), "core %" (the
// same as a share of one core in real time) and, for chords, "ns/extra note": the chord's cost
// less that of one note, over the notes added. The one-note reference is a second processor
// played in the same iterations, block for block in turn, so both see the same machine load.
// Times are the audio thread's own CPU time: on a shared machine the wall clock mostly measures
// the other programs that ran meanwhile.
#include "plugin/VeltrinProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr std::array<int, 12> kKeys { 48, 55, 60, 64, 67, 72, 76, 79, 43, 52, 62, 71 };

// A processor with its layer B loaded, `notes` keys held and past their attacks.
struct PlayingProcessor
{
    VeltrinProcessor processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer none;

    PlayingProcessor (int notes, float mix)
    {
        processor.prepareToPlay (kRate, kBlock);
        processor.parameters.getParameter ("mix")->setValueNotifyingHost (mix);
        while (! processor.isLayerBSettled() || processor.engine.isSwapPending())
        {
            block();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        juce::MidiBuffer chord;
        for (int n = 0; n < notes; ++n)
            chord.addEvent (juce::MidiMessage::noteOn (1, kKeys[(std::size_t) n], (juce::uint8) 100), 0);
        processor.processBlock (buffer, chord);
        for (int i = 0; i < static_cast<int> (kRate) / kBlock; ++i)
            block();
    }

    void block()
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }

    double timedBlock()
    {
        const double start = threadSeconds();
        block();
        return threadSeconds() - start;
    }

    static double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
    }
};

void BM_PluginBlock (benchmark::State& state)
{
    const int notes = static_cast<int> (state.range (0));
    const float mix = static_cast<float> (state.range (1)) / 100.0f;
    PlayingProcessor chord (notes, mix);
    std::unique_ptr<PlayingProcessor> single;
    if (notes > 1)
        single = std::make_unique<PlayingProcessor> (1, mix);

    double chordSeconds = 0.0;
    double singleSeconds = 0.0;
    for (auto _ : state)
    {
        const double took = chord.timedBlock();
        chordSeconds += took;
        state.SetIterationTime (took);
        if (single != nullptr)
            singleSeconds += single->timedBlock();
    }

    const double frames = static_cast<double> (state.iterations()) * kBlock;
    const double nsPerFrame = chordSeconds / frames * 1e9;
    state.counters["ns/frame"] = nsPerFrame;
    state.counters["core %"] = 100.0 * nsPerFrame * 1e-9 * kRate;
    if (single != nullptr)
        state.counters["ns/extra note"] = (chordSeconds - singleSeconds) / frames * 1e9 / (notes - 1);
}
BENCHMARK (BM_PluginBlock)
    ->ArgNames ({ "notes", "mix%" })
    ->ArgsProduct ({ { 0, 1, 8, 12 }, { 0, 50, 100 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

} // namespace
