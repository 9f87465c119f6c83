#include "veltrin/Engine.h"

#include "veltrin/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::knobValues;
using test::Knob;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct Take
{
    std::vector<float> left, right;
};

// A chord struck on layer A alone (mix 0, no reverb), then the given knobs, rendered for
// `frames` samples in host blocks.
Take chordOnLayerA (std::initializer_list<Knob> knobs, int frames)
{
    Engine engine;
    engine.prepare (kRate, kBlock);
    engine.setLight (knobValues ({ { "mix", 0.0f }, { "space", 0.0f } }));
    engine.noteOn (60, 100);
    engine.noteOn (67, 100);

    std::vector<Knob> changes { { "space", 0.0f } };
    changes.insert (changes.end(), knobs.begin(), knobs.end());
    std::vector<float> values = knobValues();
    for (const auto& [id, value] : changes)
        values[static_cast<std::size_t> (macroIndex (id))] = value;

    Take take { std::vector<float> (static_cast<std::size_t> (frames)), std::vector<float> (static_cast<std::size_t> (frames)) };
    engine.render (take.left.data(), take.right.data(), kBlock);
    engine.setLight (values);
    for (int start = kBlock; start < frames; start += kBlock)
        engine.render (take.left.data() + start, take.right.data() + start, std::min (kBlock, frames - start));
    return take;
}

// The signal before the output stage, from its tanh and the settled drive.
double beforeDrive (float out, double drive)
{
    return std::atanh (static_cast<double> (out)) / drive;
}

TEST (EngineSignal, LayerAFollowsTheEqualPowerLawAndTheDrive)
{
    // Layer B holds no note (the chord came while it was off), so only layer A's share moves.
    struct Case
    {
        float mix, volume;
        double gainA;
    };
    const Case cases[] {
        { 0.5f, 0.7f, std::cos (std::numbers::pi / 4.0) },
        { 0.25f, 0.7f, std::cos (std::numbers::pi / 8.0) },
        { 0.0f, 1.0f, 1.0 },
        { 0.5f, 1.0f, std::cos (std::numbers::pi / 4.0) },
        { 1.0f, 0.7f, 0.0 },
    };
    constexpr int frames = 16384;
    constexpr int settled = 12000; // the mix and the drive glide by 0.002 per sample
    const Take reference = chordOnLayerA ({}, frames);
    const double referenceDrive = 2.0 * 0.7f * 0.7f;
    double loudest = 0.0;
    for (int i = settled; i < frames; ++i)
        loudest = std::max (loudest, std::abs (beforeDrive (reference.left[static_cast<std::size_t> (i)], referenceDrive)));
    ASSERT_GT (loudest, 0.05);

    for (const auto& c : cases)
    {
        const Take take = chordOnLayerA ({ { "mix", c.mix }, { "volume", c.volume } }, frames);
        const double drive = 2.0 * c.volume * c.volume;
        for (int i = settled; i < frames; ++i)
        {
            const double expected = beforeDrive (reference.left[static_cast<std::size_t> (i)], referenceDrive) * c.gainA;
            const double measured = beforeDrive (take.left[static_cast<std::size_t> (i)], drive);
            ASSERT_NEAR (measured, expected, 1e-5 + 1e-4 * std::abs (expected)) << c.mix << " " << c.volume << " at " << i;
        }
    }

    // Near full scale the output stage clips softly: the default drive 0.98 takes 1.0 to 0.753.
    EXPECT_NEAR (std::tanh (referenceDrive), 0.7530, 1e-4);
}

TEST (EngineSignal, SameInputsGiveTheSameSamples)
{
    const Take first = chordOnLayerA ({ { "mix", 0.6f }, { "b_pitch", 1.0f } }, 6000);
    const Take second = chordOnLayerA ({ { "mix", 0.6f }, { "b_pitch", 1.0f } }, 6000);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

TEST (EngineSignal, NewPresetDipsLayerBToSilenceAndBack)
{
    // Two engines playing layer B alone; one of them gets a new preset with the same sound, so
    // the ratio of their signals is the swap fade.
    std::array<Engine, 2> engines;
    for (auto& engine : engines)
    {
        engine.prepare (kRate, kBlock);
        engine.setLight (knobValues ({ { "mix", 1.0f }, { "space", 0.0f } }));
        engine.noteOn (60, 110);
    }
    std::array<Take, 2> takes;
    const auto play = [&] (int blocks)
    {
        for (std::size_t e = 0; e < engines.size(); ++e)
        {
            takes[e] = Take { std::vector<float> (static_cast<std::size_t> (blocks * kBlock)), {} };
            takes[e].right = takes[e].left;
            for (int b = 0; b < blocks; ++b)
                engines[e].render (takes[e].left.data() + b * kBlock, takes[e].right.data() + b * kBlock, kBlock);
        }
    };
    play (150);

    Engine::PatchUpdate update { nullptr, test::namedPatch ("same sound, new name"), 1.0 };
    engines[1].applyPatches (update);
    play (20);

    // exp(-t / 2 ms) down to below 0.001, reached after 664 samples; the swap comes at the
    // next slice start (sample 768), then the same curve back up.
    const double drive = 2.0 * 0.7f * 0.7f;
    const double atSwap = std::exp (-768.0 / 96.0);
    int compared = 0;
    for (std::size_t n = 0; n < takes[0].left.size(); ++n)
    {
        const double reference = beforeDrive (takes[0].left[n], drive);
        if (std::abs (reference) < 0.005)
            continue;
        const double t = static_cast<double> (n + 1);
        const double fade = n < 768 ? std::exp (-t / 96.0) : 1.0 - (1.0 - atSwap) * std::exp (-(t - 768.0) / 96.0);
        ASSERT_NEAR (beforeDrive (takes[1].left[n], drive) / reference, fade, 2e-4) << n;
        ++compared;
    }
    EXPECT_GT (compared, 1000);
    EXPECT_EQ (engines[1].engineB()->currentPatch().name, "same sound, new name");
}

} // namespace
} // namespace nyvel::veltrin
