/*
 * Builds the fixed list of reference renders used by the golden tests. Every case plays a
 * four-note chord that is held for 60 ms and cut after 120 ms. It is played either by
 * fm::Processor on one patch, or by Engine with its macro knobs set. Four 128-frame windows per
 * channel are kept from each render. Cases cover the default patch, the strings patch at three
 * knob fills, each visible preset, and the full engine at several mixes and rates. Each render
 * runs when its function is called, with the instruction set passed in.
 */
#include "GoldenCases.h"

#include "fm/Message.h"
#include "fm/Processor.h"
#include "patch/ParamSpec.h"
#include "patch/Patch.h"
#include "veltrin/Engine.h"
#include "veltrin/FmPresets.h"
#include "veltrin/Macros.h"
#include "veltrin/StringsPatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace nyvel::veltrin::golden
{
namespace
{
constexpr std::array<double, 3> kRates { 44100.0, 48000.0, 96000.0 };
constexpr std::array<int, 4> kChord { 48, 55, 60, 64 };

// Where the kept windows start, in seconds: attack, held, just after the keys go up, release.
constexpr double kKeysUp = 0.06;
constexpr double kLength = 0.12;
// Each start is in seconds. At 48000 Hz the last window spans frames 4800 to 4927 of the 5760
// rendered, so at every rate each channel gives 4 × 128 = 512 samples, 1024 in all.
constexpr std::array<double, 4> kWindowStarts { 0.015, 0.04, 0.07, 0.1 };
constexpr int kWindow = 128;

std::vector<float> windowsOf (const std::vector<float>& left, const std::vector<float>& right, double rate,
                              double offset = 0.0)
{
    std::vector<float> kept;
    for (const auto* channel : { &left, &right })
        for (const double start : kWindowStarts)
        {
            // offset moves the windows onto a later chord. Clamping to the channel length, and the
            // first index to last, keeps a window that would run past the end short or empty and
            // never out of range.
            const auto first = static_cast<std::size_t> (std::lround ((offset + start) * rate));
            const auto last = std::min (first + kWindow, channel->size());
            kept.insert (kept.end(), channel->begin() + static_cast<std::ptrdiff_t> (std::min (first, last)),
                         channel->begin() + static_cast<std::ptrdiff_t> (last));
        }
    return kept;
}

// The chord as an offline render plays it: timed events, 128-frame blocks on the engine's clock.
std::vector<float> renderFm (const fm::Patch& patch, double rate, fm::InstructionSet instructions)
{
    // All note events are scheduled up front with times in seconds. Each process call is given its
    // block's start time in seconds, so events land at their exact time and not at block edges.
    constexpr int block = 128;
    fm::Processor engine (rate, patch);
    engine.setInstructionSet (instructions);
    for (const int key : kChord)
        for (const auto& [kind, time] : { std::pair { fm::Message::NoteOn, 0.0 }, std::pair { fm::Message::NoteOff, kKeysUp } })
        {
            fm::Message event;
            event.kind = kind;
            event.time = time;
            event.note = key;
            event.velocity = kind == fm::Message::NoteOn ? 100.0 : 0.0;
            engine.scheduleDirect (event);
        }

    // At 44100 Hz this is 5292 frames: 41 full blocks and a last block of 44 frames, which the min
    // call handles.
    const int frames = static_cast<int> (std::lround (kLength * rate));
    std::vector<float> left (static_cast<std::size_t> (frames)), right (left);
    for (int start = 0; start < frames; start += block)
    {
        engine.process (left.data() + start, right.data() + start, std::min (block, frames - start), start / rate);
        std::unique_ptr<fm::Patch> retired;
        // The queue of retired patches is emptied after every block, and each patch it hands back
        // is destroyed here.
        while (engine.retired.pop (retired))
            retired.reset();
    }
    return windowsOf (left, right, rate);
}

fm::Patch withHq (fm::Patch patch, bool hq)
{
    fm::setPath (patch, "character.hq", hq ? 1.0 : 0.0);
    return patch;
}

std::vector<float> knobs (float fill)
{
    std::vector<float> values;
    for (const auto& macro : macros())
        values.push_back (fill < 0.0f ? macro.def : fill);
    return values;
}

std::string rateName (double rate)
{
    return std::to_string (static_cast<int> (rate));
}

// The two-layer engine in 256-frame host blocks: a chord held and released, then (with
// `pause` > 0) a silence of `pause` seconds and the same chord again, whose windows are kept.
std::vector<float> renderEngine (double rate, float mix, double pause, fm::InstructionSet instructions)
{
    constexpr int block = 256;
    Engine engine;
    engine.setInstructionSet (instructions);
    engine.prepare (rate, block);
    std::vector<float> values = knobs (-1.0f);
    values[static_cast<std::size_t> (macroIndex ("mix"))] = mix;
    engine.setLight (values);

    // Without a pause, the only chord starts at 0 and the windows are taken from it. With a 2 s
    // pause the second chord starts at 2.12 s, and 2.24 s × 48000 = 107520 frames are rendered.
    const double second = pause > 0.0 ? kLength + pause : 0.0;
    const auto frames = static_cast<std::size_t> (std::lround ((second + kLength) * rate));
    std::vector<float> left (frames), right (frames);
    const std::array<double, 2> chordStarts { 0.0, second };
    const int chords = pause > 0.0 ? 2 : 1;
    for (std::size_t start = 0; start < frames; start += block)
    {
        const double t0 = static_cast<double> (start) / rate;
        const double t1 = static_cast<double> (start + block) / rate;
        for (int c = 0; c < chords; ++c)
        {
            const double on = chordStarts[static_cast<std::size_t> (c)];
            for (const int key : kChord)
            {
                // Notes start and stop at the beginning of the block that contains their time. At
                // 48000 Hz, key-up at 2880 frames falls in the block that starts at frame 2816, so
                // timing is rounded down to the 256-frame host block.
                if (on >= t0 && on < t1)
                    engine.noteOn (key, 100.0);
                if (on + kKeysUp >= t0 && on + kKeysUp < t1)
                    engine.noteOff (key);
            }
        }
        const int length = static_cast<int> (std::min<std::size_t> (block, frames - start));
        engine.render (left.data() + start, right.data() + start, length);
    }
    return windowsOf (left, right, rate, second);
}
} // namespace

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;

    for (const bool hq : { false, true })
        for (const double rate : kRates)
        {
            // Case names end in the integer rate, with " hq" before it when oversampling is on,
            // such as "default patch hq 48000".
            const std::string suffix = (hq ? " hq " : " ") + rateName (rate);
            cases.push_back ({ "default patch" + suffix, [=] (fm::InstructionSet set) { return renderFm (withHq (fm::defaultPatch(), hq), rate, set); } });

            const std::array<std::pair<const char*, float>, 3> strings { { { "default", -1.0f }, { "zero", 0.0f }, { "full", 1.0f } } };
            for (const auto& [label, fill] : strings)
                cases.push_back ({ std::string ("strings ") + label + " knobs" + suffix,
                                   [=] (fm::InstructionSet set) { return renderFm (withHq (buildPatch (knobs (fill)), hq), rate, set); } });
        }

    // Each preset once, the rates and oversampling taken in turn so every combination is heard.
    const auto& presets = veltrinFmPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        // The rate cycles every preset, and oversampling flips every three presets, so each run of
        // six presets covers all six combinations. For example, i = 4 gives 48000 Hz with
        // oversampling on.
        const double rate = kRates[i % kRates.size()];
        const bool hq = (i / kRates.size()) % 2 == 1;
        cases.push_back ({ "preset " + presets[i].name + (hq ? " hq " : " ") + rateName (rate),
                           [=, &presets] (fm::InstructionSet set) { return renderFm (withHq (presets[i].patch, hq), rate, set); } });
    }

    for (const float mix : { 0.0f, 0.5f, 1.0f })
        cases.push_back ({ "instrument mix " + std::to_string (mix) + " 48000", [=] (fm::InstructionSet set) { return renderEngine (48000.0, mix, 0.0, set); } });
    for (const double rate : { 44100.0, 96000.0 })
        cases.push_back ({ "instrument mix 0.5 " + rateName (rate), [=] (fm::InstructionSet set) { return renderEngine (rate, 0.5f, 0.0, set); } });
    // The second chord after a long pause starts from whatever the silence left behind.
    cases.push_back ({ "instrument after a pause", [] (fm::InstructionSet set) { return renderEngine (48000.0, 0.5f, 2.0, set); } });

    return cases;
}

} // namespace nyvel::veltrin::golden
