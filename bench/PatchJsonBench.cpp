/*
 * Times JSON for patches: parsing a bank of 260 generated presets as one array, decoding single
 * presets into a Patch, and encoding a Patch back to text. The texts are built once, from a fixed
 * seed, so every run sees the same bytes.
 */
#include "patch/ParamSpec.h"
#include "patch/PatchJson.h"
#include "json/Json.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace nyvel;

// A bank of varied presets: a quarter of the settings moved to values with three decimals,
// the way hand-made presets look.
std::vector<std::string> makePatchTexts()
{
    constexpr int kPatches = 260;
    std::mt19937 rng (1234u);
    std::vector<std::string> texts;
    for (int i = 0; i < kPatches; ++i)
    {
        fm::Patch p = fm::defaultPatch();
        p.name = "Preset " + std::to_string (i);
        for (const auto& row : fm::spec())
        {
            // String rows are never changed; of the rest about one in four is, since only rng() %
            // 4 == 0 goes on.
            if (row.kind == fm::String || rng() % 4 != 0)
                continue;
            const double x = std::uniform_real_distribution<double> (row.min, row.max) (rng);
            // Rounded to three decimals: 0.43719 becomes 437.19, then 437, then 0.437.
            p.values[static_cast<std::size_t> (row.index)] = std::round (x * 1000.0) / 1000.0;
        }
        fm::normalize (p);
        texts.push_back (fm::toJson (p));
    }
    return texts;
}

const std::vector<std::string>& patchTexts()
{
    static const std::vector<std::string> kTexts = makePatchTexts();
    return kTexts;
}

const std::string& bankText()
{
    static const std::string kBank = []
    {
        std::string bank = "[";
        // The size test is true only once a text follows the opening bracket, so commas go between
        // texts, giving [a,b,...].
        for (const auto& t : patchTexts())
            bank += (bank.size() > 1 ? "," : "") + t;
        return bank + "]";
    }();
    return kBank;
}

void BM_JsonParsePatchBank (benchmark::State& state)
{
    const std::string& text = bankText();
    for (auto _ : state)
    {
        // A fresh root each iteration, so every parse starts from an empty value.
        json::Value root;
        const bool ok = json::parse (text, root);
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (root);
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * static_cast<std::int64_t> (text.size()));
    // The bank's size is also shown as its own counter.
    state.counters["bytes"] = static_cast<double> (text.size());
}
BENCHMARK (BM_JsonParsePatchBank)->Unit (benchmark::kMillisecond);

void BM_JsonPatchFromJson (benchmark::State& state)
{
    const auto& texts = patchTexts();
    // Cycles through all 260 texts and reuses one patch; bytes add up each text's own length,
    // since lengths differ.
    std::size_t next = 0;
    std::int64_t bytes = 0;
    fm::Patch patch;
    for (auto _ : state)
    {
        const std::string& text = texts[next];
        next = (next + 1) % texts.size();
        bytes += static_cast<std::int64_t> (text.size());
        const bool ok = fm::fromJson (text, patch);
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (patch);
    }
    state.SetBytesProcessed (bytes);
}
BENCHMARK (BM_JsonPatchFromJson)->Unit (benchmark::kMicrosecond);

void BM_JsonPatchToJson (benchmark::State& state)
{
    const auto& texts = patchTexts();
    std::vector<fm::Patch> patches (texts.size());
    // Decoded before timing, so the loop measures only encoding.
    for (std::size_t i = 0; i < texts.size(); ++i)
        fm::fromJson (texts[i], patches[i]);

    std::size_t next = 0;
    for (auto _ : state)
    {
        std::string text = fm::toJson (patches[next]);
        next = (next + 1) % patches.size();
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (BM_JsonPatchToJson)->Unit (benchmark::kMicrosecond);

} // namespace
