#pragma once

#include "patch/Patch.h"
#include "fm/Processor.h"
#include "veltrin/Engine.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nyvel::veltrin::test
{

using Knob = std::pair<const char*, float>;

// Every macro at its default, then the given knobs changed.
inline std::vector<float> knobValues (std::initializer_list<Knob> changes = {})
{
    std::vector<float> values;
    for (const auto& macro : macros())
        values.push_back (macro.def);
    for (const auto& [id, value] : changes)
        values.at (static_cast<std::size_t> (macroIndex (id))) = value;
    return values;
}

// The keys of an FM engine's voices that are sounding with their key held, lowest first.
inline std::vector<int> gatedKeys (const fm::Processor* engine)
{
    std::vector<int> keys;
    if (engine == nullptr)
        return keys;
    for (int v = 0; v < fm::Processor::numVoices; ++v)
    {
        const auto& voice = engine->voiceState (v);
        if (voice.active && voice.gate)
            keys.push_back (voice.note);
    }
    std::sort (keys.begin(), keys.end());
    return keys;
}

inline std::unique_ptr<fm::Patch> namedPatch (const std::string& name)
{
    auto patch = std::make_unique<fm::Patch> (fm::defaultPatch());
    patch->name = name;
    return patch;
}

// A prepared engine with buffers, played in host-sized blocks.
class EngineFixture : public ::testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 128;

    void SetUp() override
    {
        engine.prepare (kRate, kBlock);
        left.assign (8192, 0.0f);
        right.assign (8192, 0.0f);
    }

    void render (int frames = kBlock)
    {
        ASSERT_LE (static_cast<std::size_t> (frames), left.size());
        engine.render (left.data(), right.data(), frames);
    }

    // Sets the knobs as the processor does, then renders one block so the FM engines take the
    // messages.
    void light (std::initializer_list<Knob> changes)
    {
        engine.setLight (knobValues (changes));
        render();
    }

    // Brings layer B in at the given mix and lets the mix settle.
    void openLayerB (float mix = 0.5f)
    {
        engine.setLight (knobValues ({ { "mix", mix } }));
        for (int i = 0; i < 40; ++i)
            render();
    }

    // Delivers one update and renders a block so that it takes effect.
    void deliver (std::unique_ptr<fm::Patch> patchB, double gain)
    {
        Engine::PatchUpdate update;
        update.patchB = std::move (patchB);
        update.gainB = gain;
        engine.applyPatches (update);
        EXPECT_TRUE (update.empty());
        render();
    }

    Engine engine;
    std::vector<float> left, right;
};

} // namespace nyvel::veltrin::test
