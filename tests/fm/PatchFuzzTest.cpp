// Stress: random patches with every field anywhere in its range, the deepest modulation the
// matrix allows, and every warp and sync mode at once. Whatever the voices do internally, the
// engine's output stays finite and within ±2, and operator phases stay inside their cycle.
#include "EngineHarness.h"

#include "patch/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// Every numeric field drawn uniformly from its range (normalisation rounds the whole ones).
Patch randomPatch (std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    Patch patch = defaultPatch();
    for (const SpecEntry& row : spec())
        if (row.kind != String)
            patch.values[static_cast<std::size_t> (row.index)] = row.min + (row.max - row.min) * unit (rng);
    normalize (patch);
    return patch;
}

// Every matrix and macro-map slot routed at full depth, on top of whatever the patch has.
void saturateModulation (Patch& patch, std::mt19937& rng)
{
    const Idx& ix = idx();
    std::uniform_int_distribution<int> source (1, static_cast<int> (sources().size()) - 1);
    std::uniform_int_distribution<int> dest (1, static_cast<int> (dests().size()) - 1);
    std::uniform_int_distribution<int> op (-1, 3), coin (0, 1), macro (1, 8);
    auto& v = patch.values;
    for (const int base : ix.matrix)
    {
        v[static_cast<std::size_t> (base + MatrixField::source)] = source (rng);
        v[static_cast<std::size_t> (base + MatrixField::via)] = coin (rng) ? source (rng) : 0;
        v[static_cast<std::size_t> (base + MatrixField::dest)] = dest (rng);
        v[static_cast<std::size_t> (base + MatrixField::op)] = op (rng);
        v[static_cast<std::size_t> (base + MatrixField::depth)] = coin (rng) ? 1.0 : -1.0;
    }
    for (const int base : ix.macroMap)
    {
        v[static_cast<std::size_t> (base + MacroMapField::macro)] = macro (rng);
        v[static_cast<std::size_t> (base + MacroMapField::dest)] = dest (rng);
        v[static_cast<std::size_t> (base + MacroMapField::op)] = op (rng);
        v[static_cast<std::size_t> (base + MacroMapField::depth)] = coin (rng) ? 1.0 : -1.0;
    }
}

// Plays a few notes (some released, some held) and checks every output sample and every
// sounding operator's phase. Returns the output's peak.
float playAndCheck (const Patch& patch, std::mt19937& rng, double rate, const char* what, int round)
{
    float peak = 0.0f;
    Harness h (patch, rate);
    std::uniform_int_distribution<int> key (0, 127), velocity (1, 127);
    for (int i = 0; i < 5; ++i)
    {
        const double start = 0.03 * i;
        const int k = key (rng);
        h.proc().scheduleDirect (noteOn (k, velocity (rng), start));
        if (i % 2 == 0)
            h.proc().scheduleDirect (noteOff (k, start + 0.05));
    }

    Message bend;
    bend.kind = Message::PitchBend;
    bend.value = -1.0;
    h.post (std::move (bend));

    const int frames = static_cast<int> (0.2 * rate);
    for (int done = 0; done < frames; done += 97)
    {
        const auto out = h.record (97, 97);
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            EXPECT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << what << " " << round;
            EXPECT_LE (std::abs (out.left[i]), 2.0f) << what << " " << round;
            EXPECT_LE (std::abs (out.right[i]), 2.0f) << what << " " << round;
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        }
        for (const Voice* v : h.activeVoices())
            for (const Op& op : v->ops)
                EXPECT_TRUE (op.phase >= 0.0 && op.phase < 1.0) << what << " " << round << ": phase " << op.phase;
        if (::testing::Test::HasFailure())
            break;
    }
    return peak;
}

TEST (PatchFuzz, RandomPatchesInRangeStayFiniteAndBounded)
{
    std::mt19937 rng (20240611);
    int sounding = 0;
    for (int round = 0; round < 16; ++round)
        sounding += playAndCheck (randomPatch (rng), rng, round % 3 == 0 ? 44100.0 : 48000.0, "in range", round) > 1e-3f ? 1 : 0;
    EXPECT_GE (sounding, 8); // the checks ran on sound, not on patches that happened to be silent
}

TEST (PatchFuzz, FullDepthModulationEverywhereStaysFiniteAndBounded)
{
    std::mt19937 rng (77);
    for (int round = 0; round < 12; ++round)
    {
        Patch patch = randomPatch (rng);
        saturateModulation (patch, rng);
        setPath (patch, "routing.index", 2);
        for (int k = 0; k < 4; ++k)
            setPath (patch, "ops." + std::to_string (k) + ".level", 1);
        playAndCheck (patch, rng, 48000.0, "full depth", round);
    }
}

TEST (PatchFuzz, EveryWarpAndSyncModeAtOnce)
{
    std::mt19937 rng (5);
    for (int warp = 0; warp < static_cast<int> (kWarps.size()); ++warp)
        for (int sync = 0; sync < static_cast<int> (kSyncModes.size()); ++sync)
        {
            Patch patch = everyFeaturePatch (warp % 2);
            setPath (patch, "voice.unison.voices", 1);
            setPath (patch, "voice.chord.type", 0);
            for (int k = 0; k < 4; ++k)
            {
                const std::string op = "ops." + std::to_string (k) + ".";
                setPath (patch, op + "warp.type", (warp + 3 * k) % 10);
                setPath (patch, op + "warp.amount", k % 2 == 0 ? 1.0 : -1.0);
                setPath (patch, op + "pmAfterWarp", k % 2);
                setPath (patch, op + "sync.source", (k + 1 + sync) % 4);
                setPath (patch, op + "sync.mode", (sync + k) % 4);
                setPath (patch, op + "mode", (k + warp) % 3);
                setPath (patch, op + "level", 1);
            }
            playAndCheck (patch, rng, 48000.0, "warp and sync", warp * 4 + sync);
        }
}

} // namespace
