#pragma once

// A session on the two-layer engine played from a stream of choices: notes, pedal, bend,
// all-notes-off, every knob, layer-B swaps, any sample rate and block size. The stress test
// draws the choices from a seeded generator, the fuzzer from its input bytes. A session ends
// with every key and the pedal let go, and then every voice must fall idle within the
// longest release the session could have set.
#include "patch/Patch.h"
#include "veltrin/Builder.h"
#include "veltrin/Engine.h"
#include "veltrin/FmPresets.h"
#include "veltrin/Macros.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace nyvel::veltrin::test
{

// Choices from a seeded generator: the same seed plays the same session.
class SeededChoices
{
public:
    explicit SeededChoices (std::uint32_t seed) : generator (seed) {}

    int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (generator); }
    double unit() { return std::uniform_real_distribution<double> (0.0, 1.0) (generator); }
    bool exhausted() const { return false; }

private:
    std::mt19937 generator;
};

// Choices read from raw bytes; once they run out every choice is the lowest one.
class ByteChoices
{
public:
    explicit ByteChoices (std::span<const std::uint8_t> bytes) : data (bytes) {}

    int pick (int lo, int hi)
    {
        const auto range = (std::uint32_t) (hi - lo) + 1u;
        return lo + (int) (next16() % range);
    }
    double unit() { return next16() / 65535.0; }
    bool exhausted() const { return position >= data.size(); }

private:
    std::uint32_t next16()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 2; ++i)
            value = (value << 8) | (position < data.size() ? data[position++] : 0u);
        return value;
    }

    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

struct SessionShape
{
    int maxSteps = 24;             // events and blocks before the session lets go
    double releaseKnobLimit = 1.0; // highest "release" and "b_release" a session may set
    int longestBlock = 4096;       // longest block rendered while playing
};

// The longest envelope release among a patch's operators, in seconds.
inline double longestRelease (const fm::Patch& patch)
{
    const auto& ix = fm::idx();
    double longest = 0.0;
    for (int base : ix.op)
        longest = std::max (longest, patch.values.at ((std::size_t) (base + fm::OpField::env + fm::EnvField::release)));
    return longest;
}

// Plays one session; returns what went wrong, or nothing.
template <typename Choices>
std::string playSession (Choices& choices, const SessionShape& shape, std::vector<float>& left, std::vector<float>& right)
{
    constexpr int kLongestBlock = 4096; // the largest block announced, and the tail's blocks
    // "b_release" stretches a preset's release by up to this factor.
    constexpr double kLongestStretch = 8.0;

    const auto& presets = veltrinFmPresets();
    const int releaseKnob = macroIndex ("release");
    const int releaseKnobB = macroIndex ("b_release");
    left.resize (kLongestBlock);
    right.resize (kLongestBlock);

    const double rate = 22050.0 + choices.unit() * (192000.0 - 22050.0);
    Engine engine;
    engine.prepare (rate, choices.pick (1, kLongestBlock));

    Engine::Builder builder;
    Engine::PatchUpdate update;
    std::vector<float> values;
    for (const auto& macro : macros())
        values.push_back (macro.def);
    for (int knob : { releaseKnob, releaseKnobB })
        values[(std::size_t) knob] = (float) (choices.unit() * shape.releaseKnobLimit);

    double tail = 0.0; // the longest release any patch of this session can have
    auto send = [&] {
        builder.macros (values, update);
        engine.setLight (values);
        engine.applyPatches (update);
        tail = std::max (tail, longestRelease (Engine::buildPatch (values)));
    };
    auto swapB = [&] {
        const auto& preset = presets.at ((std::size_t) choices.pick (0, (int) presets.size() - 1));
        builder.layerB (preset.patch, 0.1 + 3.9 * choices.unit(), update);
        engine.applyPatches (update);
        tail = std::max (tail, longestRelease (preset.patch) * kLongestStretch);
    };
    send();
    swapB();

    std::string fault;
    auto render = [&] (int length) {
        engine.render (left.data(), right.data(), length);
        for (int i = 0; i < length && fault.empty(); ++i)
            if (! std::isfinite (left[(std::size_t) i]) || ! std::isfinite (right[(std::size_t) i])
                || std::abs (left[(std::size_t) i]) > 1.0f || std::abs (right[(std::size_t) i]) > 1.0f)
                fault = "sample " + std::to_string (left[(std::size_t) i]) + " / " + std::to_string (right[(std::size_t) i])
                        + " outside -1 … 1 at rate " + std::to_string (rate);
    };

    for (int step = 0; step < shape.maxSteps && ! choices.exhausted() && fault.empty(); ++step)
    {
        switch (choices.pick (0, 9))
        {
            case 0:
            case 1: engine.noteOn (choices.pick (0, 127), choices.pick (1, 127)); break;
            case 2: engine.noteOff (choices.pick (0, 127)); break;
            case 3: engine.sustain (choices.pick (0, 1) == 1); break;
            case 4: engine.pitchBend (choices.unit() * 2.0 - 1.0); break;
            case 5:
            {
                const int knob = choices.pick (0, (int) values.size() - 1);
                const bool release = knob == releaseKnob || knob == releaseKnobB;
                values[(std::size_t) knob] = (float) (choices.unit() * (release ? shape.releaseKnobLimit : 1.0));
                send();
                break;
            }
            case 6: swapB(); break;
            case 7: engine.allNotesOff(); break;
            default: render (choices.pick (1, shape.longestBlock)); break;
        }
        if (step % 8 == 7)
            engine.retire();
    }
    if (! fault.empty())
        return fault;

    engine.sustain (false);
    engine.allNotesOff();
    render (1);
    for (const auto* fm : { engine.engineA(), engine.engineB() })
        for (int v = 0; v < fm::Processor::numVoices; ++v)
            if (const auto& voice = fm->voiceState (v); voice.active && voice.gate)
                return "key " + std::to_string (voice.note) + " still held after all notes off";

    // Every voice must end within the longest release, with room for the envelopes' own steps.
    const double limit = tail * 1.5 + 1.0;
    double played = 0.0;
    while (engine.engineA()->activeVoiceCount() + engine.engineB()->activeVoiceCount() > 0 && fault.empty())
    {
        if (played > limit)
            return "voices still sounding " + std::to_string (played) + " s after all notes off (longest release "
                   + std::to_string (tail) + " s)";
        render (kLongestBlock);
        played += kLongestBlock / rate;
    }
    Engine::Builder::discard (update);
    engine.retire();
    return fault;
}

} // namespace nyvel::veltrin::test
