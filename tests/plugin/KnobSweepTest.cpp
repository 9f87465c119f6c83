// Automation of any knob, even a jump from one end to the other, must not click: the sharpest
// edge in the output while the knob moves stays within what the sound has at either end.
#include "plugin/VeltrinProcessor.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Render
{
    VeltrinProcessor processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    std::array<std::array<float, 5>, 2> history {};

    Render() { processor.prepareToPlay (kRate, kBlock); }

    // Renders `seconds` and returns the largest fourth difference of the output. It weighs
    // 20 kHz about 600 times more than 3 kHz, so a step (a click) stands out even in a bright sound.
    float run (double seconds, juce::MidiBuffer midi = {})
    {
        float largest = 0.0f;
        const int blocks = (int) std::ceil (seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                {
                    auto& h = history[(size_t) ch];
                    std::rotate (h.begin(), h.begin() + 1, h.end());
                    h.back() = buffer.getSample (ch, i);
                    const float d4 = h[0] - 4.0f * h[1] + 6.0f * h[2] - 4.0f * h[3] + h[4];
                    largest = std::max (largest, std::abs (d4));
                }
            // Real time for the feeder: it rebuilds patches every 5 ms.
            juce::Thread::sleep (1);
        }
        return largest;
    }

    float peak() const { return buffer.getMagnitude (0, kBlock); }
};

struct Sweep
{
    const char* id;
    float from, to;
};

std::string sweepName (const testing::TestParamInfo<Sweep>& info)
{
    return std::string (info.param.id) + (info.param.to > info.param.from ? "_up" : "_down");
}
} // namespace

class KnobSweep : public testing::TestWithParam<Sweep>
{
};

TEST_P (KnobSweep, JumpDoesNotClick)
{
    const auto sweep = GetParam();
    Render render;
    auto* param = render.processor.parameters.getParameter (sweep.id);
    ASSERT_NE (param, nullptr);
    // A mellow, steady sound (no bow noise, no glass, no motion, dry) makes any click stand out;
    // layer B joins in half for the knobs that act on it.
    const bool layerBKnob = std::string (sweep.id).rfind ("b_", 0) == 0 || std::string (sweep.id) == "mix";
    const std::pair<const char*, float> base[] = { { "bow", 0.0f },      { "glass", 0.0f },    { "motion", 0.0f },
                                                   { "ensemble", 0.0f }, { "space", 0.0f },    { "tone", 0.2f },
                                                   { "register", 0.0f }, { "mix", layerBKnob ? 0.5f : 0.0f } };
    for (const auto& [id, value] : base)
        render.processor.parameters.getParameter (id)->setValueNotifyingHost (value);
    param->setValueNotifyingHost (sweep.from);

    juce::MidiBuffer chord;
    for (int key : { 57, 64 })
        chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
    render.run (0.05);
    render.run (2.5, chord);
    const float before = render.run (1.5);
    ASSERT_GT (render.peak(), 0.01f) << "the held chord should sound";

    // Several jumps back and forth, so at least one lands where the signal is far from zero.
    float during = 0.0f;
    for (int jump = 0; jump < 5; ++jump)
    {
        param->setValueNotifyingHost (jump % 2 == 0 ? sweep.to : sweep.from);
        during = std::max (during, render.run (0.25 + 0.01 * jump));
    }
    const float after = render.run (1.5);

    EXPECT_LE (during, 1.3f * std::max (before, after) + 0.002f) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P (EveryKnob, KnobSweep,
                          testing::Values (Sweep { "register", 0.0f, 1.0f }, Sweep { "bow", 0.0f, 1.0f },
                                           Sweep { "glass", 0.0f, 1.0f }, Sweep { "tone", 0.0f, 1.0f },
                                           Sweep { "tone", 1.0f, 0.0f }, Sweep { "ensemble", 0.0f, 1.0f },
                                           Sweep { "swell", 0.0f, 1.0f }, Sweep { "decay", 0.0f, 1.0f },
                                           Sweep { "sustain", 1.0f, 0.2f }, Sweep { "release", 0.0f, 1.0f },
                                           Sweep { "motion", 0.0f, 1.0f }, Sweep { "space", 0.0f, 1.0f },
                                           Sweep { "volume", 0.2f, 1.0f }, Sweep { "volume", 1.0f, 0.2f },
                                           Sweep { "mix", 0.0f, 1.0f }, Sweep { "mix", 1.0f, 0.0f },
                                           Sweep { "b_attack", 0.0f, 1.0f }, Sweep { "b_decay", 0.0f, 1.0f },
                                           Sweep { "b_sustain", 1.0f, 0.0f }, Sweep { "b_release", 0.0f, 1.0f }),
                          sweepName);
