/*
 * Tests how the preset list is read from two JSON bank texts and how it behaves afterwards.
 * parseFmPresets is given the presets bank and the factory bank, plus a flag that keeps or drops
 * hidden categories. The tests check its sorting, how it reads categories and names, and that
 * broken or damaged text cannot make it fail. They also check index lookup, the embedded
 * resources, the shipped banks and lists, the mapping from old indices, and that the shared lists
 * come back as the same objects from any thread. Small banks are built as text by entry and
 * bankOf, so each test states its input inline.
 */
#include "veltrin/FmPresets.h"

#include "PatchFields.h"
#include "VeltrinData.h"
#include "json/Json.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

// A bank entry: {"cat": cat, "patch": {"name": name, "voice": {"transpose": transpose}}}.
std::string entry (const std::string& cat, const std::string& name, int transpose = 0)
{
    // The text is joined without escaping, so cat and name must not contain quotes or backslashes,
    // or the result is no longer the intended JSON.
    std::string text = R"({"cat":")";
    text += cat;
    text += R"(","patch":{"name":")";
    text += name;
    text += R"(","voice":{"transpose":)";
    text += std::to_string (transpose);
    text += "}}}";
    return text;
}

// A bank text holding the given entries.
std::string bankOf (std::initializer_list<std::string> entries)
{
    std::string text = "[";
    for (const auto& e : entries)
    {
        // Anything longer than the opening bracket means an entry is already written, so a comma
        // goes before every entry but the first; an empty list gives "[]".
        if (text.size() > 1)
            text += ",";
        text += e;
    }
    text += "]";
    return text;
}

std::vector<std::string> namesOf (const std::vector<FmPreset>& list)
{
    std::vector<std::string> names;
    for (const auto& preset : list)
        names.push_back (preset.name);
    return names;
}

// For an unknown name the lookup yields a null pointer and size 0, as
// EmbeddedResourcesFollowTheBinaryDataLayout checks, which makes an empty view here.
std::string_view resource (const char* name)
{
    int size = 0;
    const char* data = VeltrinData::getNamedResource (name, size);
    return { data, static_cast<std::size_t> (size) };
}

// Both banks are merged into one list. Strings, Pad and Bell are then ordered by category rank,
// and within each category the presets bank comes before the factory bank.
TEST (FmPresets, SortByCategoryRankKeepingBankOrderWithinACategory)
{
    const std::string presets = bankOf ({ entry ("Bell", "P-Bell"), entry ("Strings", "P-Str"), entry ("Bass", "P-Bass"),
                                          entry ("Pad", "P-Pad") });
    const std::string factory = bankOf ({ entry ("Pad", "F-Pad"), entry ("Strings", "F-Str"), entry ("Bell", "F-Bell", 7) });

    // With hidden off, P-Bass is dropped. The Bell entry from the factory bank keeps its transpose
    // of 7, which shows the patch is read and not just the name.
    const auto visible = parseFmPresets (presets, factory, false);
    EXPECT_EQ (namesOf (visible), (std::vector<std::string> { "P-Str", "F-Str", "P-Pad", "F-Pad", "P-Bell", "F-Bell" }));
    EXPECT_EQ (test::field (visible.back().patch, "voice.transpose"), 7.0);
    EXPECT_EQ (visible.back().cat, "Bell");

    // With hidden on, P-Bass appears after P-Bell, so Bass ranks after Bell.
    const auto all = parseFmPresets (presets, factory, true);
    EXPECT_EQ (namesOf (all), (std::vector<std::string> { "P-Str", "F-Str", "P-Pad", "F-Pad", "P-Bell", "F-Bell", "P-Bass" }));
}

TEST (FmPresets, MissingOrUnknownCategoryComesAfterEveryKnownOne)
{
    // The entries cover a missing cat, a numeric cat, an unknown category name and the last known
    // category, Perc/FX at rank 16.
    const std::string presets = bankOf ({ R"({"patch":{"name":"No Cat"}})", R"({"cat":7,"patch":{"name":"Number Cat"}})",
                                          entry ("Wobble", "Odd Cat"), entry ("Perc/FX", "Last Known") });

    const auto all = parseFmPresets (presets, "[]", true);
    // Each unknown category sorts after Perc/FX, and these entries keep their bank order among
    // themselves. Missing and non-string categories both read as "Other", while an unknown string
    // is kept as written.
    ASSERT_EQ (namesOf (all), (std::vector<std::string> { "Last Known", "No Cat", "Number Cat", "Odd Cat" }));
    EXPECT_EQ (all[1].cat, "Other");
    EXPECT_EQ (all[2].cat, "Other");
    EXPECT_EQ (all[3].cat, "Wobble");
    EXPECT_EQ (catRank ("Other"), kUnknownCategoryRank);
    EXPECT_EQ (catRank ("Strings"), 0);
    EXPECT_EQ (catRank ("Perc/FX"), 16);
}

TEST (FmPresets, NameIsTakenFromThePatchOrIsAQuestionMark)
{
    // A name that is not a string, or is absent, becomes "?".
    const auto list = parseFmPresets (R"([{"cat":"Pad","patch":{"name":12}},{"cat":"Pad","patch":{}}])", "[]", false);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "?");
    EXPECT_EQ (list[1].name, "?");
    EXPECT_EQ (list[1].patch.name, "Init"); // the patch itself still reads as a whole default patch
}

// what names the test instance; text is the bank fed to the parser.
struct BrokenBank
{
    const char* what;
    const char* text;
};

class BrokenBanks : public ::testing::TestWithParam<BrokenBank>
{
};

// Each broken bank sits beside a sound one: it adds nothing, and the sound one still counts.
TEST_P (BrokenBanks, ContributeNothing)
{
    const std::string good = bankOf ({ entry ("Pad", "Good") });
    // Each broken text is tried with both hidden settings, once as the presets bank and once as
    // the factory bank.
    for (const bool hidden : { false, true })
    {
        EXPECT_EQ (namesOf (parseFmPresets (GetParam().text, good, hidden)), std::vector<std::string> { "Good" });
        EXPECT_EQ (namesOf (parseFmPresets (good, GetParam().text, hidden)), std::vector<std::string> { "Good" });
    }
}

INSTANTIATE_TEST_SUITE_P (
    Banks, BrokenBanks,
    ::testing::Values (BrokenBank { "empty text", "" },
                       BrokenBank { "not JSON", "this is not json" },
                       BrokenBank { "truncated", R"([{"cat":"Pad","patch":{"name":"Half")" },
                       BrokenBank { "an object", R"({"cat":"Pad","patch":{"name":"Solo"}})" },
                       BrokenBank { "a number", "42" },
                       BrokenBank { "entries that are not objects", R"([1,"two",null,true,[{"patch":{}}]])" },
                       BrokenBank { "entries without a patch", R"([{"cat":"Pad"},{"cat":"Pad","Patch":{"name":"Case"}}])" },
                       BrokenBank { "patches that are not objects",
                                    R"([{"cat":"Pad","patch":5},{"cat":"Pad","patch":"{\"name\":\"Text\"}"},)"
                                    R"({"cat":"Pad","patch":[{"name":"Array"}]},{"cat":"Pad","patch":null}])" }),
    [] (const ::testing::TestParamInfo<BrokenBank>& bank) {
        // Test-instance names may only hold letters, digits and underscores, so every other
        // character becomes '_'; for example "not JSON" becomes "not_JSON".
        std::string name;
        for (const char c : std::string (bank.param.what))
            name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
        return name;
    });

// Damaged copies of a real bank: cut short, bytes changed, stretches doubled. Whatever survives
// parsing is a whole preset; nothing crashes (the sanitizer build checks the reading as well).
TEST (FmPresets, DamagedCopiesOfARealBankNeverCrash)
{
    // Only the first three shipped factory entries are kept, so each of the 300 rounds parses a
    // short text and at most three presets can survive.
    json::Value shipped;
    ASSERT_TRUE (json::parse (resource ("fm_factory_json"), shipped));
    shipped.items.resize (3);
    const std::string bank = json::stringify (shipped);

    std::mt19937 rng (20240613u);
    // Picks a byte position in [0, size - 1]; this needs a non-empty bank.
    const auto anywhere = [&] { return std::uniform_int_distribution<std::size_t> (0, bank.size() - 1) (rng); };
    int survivors = 0;
    for (int round = 0; round < 300; ++round)
    {
        std::string damaged = bank;
        // The damage rotates through three kinds. Round 0 cuts the text at a random length. Round
        // 1 overwrites four bytes with characters that carry meaning in JSON. Round 2 copies a
        // stretch of up to 40 characters to a random place.
        switch (round % 3)
        {
            case 0: damaged.resize (anywhere()); break;
            case 1:
            {
                // Using JSON's own characters makes it likely that some damaged copies still
                // parse, so the reading of odd values gets exercised and not just rejection.
                constexpr std::string_view kJsonBytes = "{}[],:\"0-9e.ax\\ ";
                for (int n = 0; n < 4; ++n)
                    damaged[anywhere()] = kJsonBytes[std::uniform_int_distribution<std::size_t> (0, kJsonBytes.size() - 1) (rng)];
                break;
            }
            default:
            {
                const auto from = anywhere();
                // Near the end of the text, substr returns fewer than 40 characters.
                damaged.insert (anywhere(), bank.substr (from, 40));
                break;
            }
        }
        // Hidden categories are kept, so no survivor is dropped by category.
        const auto list = parseFmPresets (damaged, "[]", true);
        EXPECT_LE (list.size(), 3u);
        survivors += list.empty() ? 0 : 1;
        for (const auto& preset : list)
            EXPECT_EQ (test::firstUnnormalised (preset.patch), "");
    }
    EXPECT_GT (survivors, 0); // some damage leaves valid JSON, so patches with odd values are read too
}

TEST (FmPresets, IndexIsTheFirstExactMatchOrZero)
{
    // Beta appears twice, and the first match, at index 1, wins. Matching is case-sensitive, and a
    // missing name or an empty list both give 0, the same as a real match at index 0.
    const auto list = parseFmPresets (bankOf ({ entry ("Pad", "Alpha"), entry ("Pad", "Beta"), entry ("Pad", "Beta") }), "[]", false);
    EXPECT_EQ (fmPresetIndex (list, "Beta"), 1);
    EXPECT_EQ (fmPresetIndex (list, "beta"), 0);
    EXPECT_EQ (fmPresetIndex (list, "Gamma"), 0);
    EXPECT_EQ (fmPresetIndex ({}, "Alpha"), 0);
}

TEST (FmPresets, HiddenCategoriesAreExactlyTheFourThatDoNotSitUnderStrings)
{
    for (const auto cat : kFmCategories)
    {
        // Exactly Bass, Perc/FX, Mallet and Pluck are hidden. The comparison is exact, so "bass"
        // and "Other" are not hidden.
        const bool expected = cat == "Bass" || cat == "Perc/FX" || cat == "Mallet" || cat == "Pluck";
        EXPECT_EQ (fmPresetHidden (cat), expected) << cat;
    }
    EXPECT_FALSE (fmPresetHidden ("bass"));
    EXPECT_FALSE (fmPresetHidden ("Other"));
}

TEST (FmPresets, EmbeddedResourcesFollowTheBinaryDataLayout)
{
    // size is set to -1 first, so the test can see that a failed lookup writes 0.
    int size = -1;
    // Resources are named after their file with the dot as an underscore: "fm_presets" alone, or
    // the file name itself, is not a resource name.
    EXPECT_EQ (VeltrinData::getNamedResource ("fm_presets", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (VeltrinData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    EXPECT_STREQ (VeltrinData::getNamedResourceOriginalFilename ("fm_presets_json"), "fm_presets.json");
    EXPECT_STREQ (VeltrinData::getNamedResourceOriginalFilename ("fm_factory_json"), "fm_factory.json");
    EXPECT_EQ (VeltrinData::getNamedResourceOriginalFilename ("fm_factory.json"), nullptr);

    const char* data = VeltrinData::getNamedResource ("fm_factory_json", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, VeltrinData::fm_factory_jsonSize);
    // One byte past the data is a terminating zero, so the bytes can also be read as a C string.
    EXPECT_EQ (data[size], '\0');
}

// resource is the embedded name, entries the expected count, and hasRole whether every entry
// carries a role.
struct BankShape
{
    const char* resource;
    std::size_t entries;
    bool hasRole;
};

TEST (FmPresets, ShippedBanksHoldTheirEntriesWithCategoryAndRole)
{
    const std::set<std::string> roles { "PAD", "CHORDS", "BASS", "LEAD" };
    // The presets bank holds 69 entries and the factory bank 78; together they make the 147
    // presets of the full list.
    for (const auto& bank : { BankShape { "fm_presets_json", 69, false }, BankShape { "fm_factory_json", 78, true } })
    {
        json::Value root;
        ASSERT_TRUE (json::parse (resource (bank.resource), root)) << bank.resource;
        ASSERT_EQ (root.type, json::Value::Array);
        EXPECT_EQ (root.items.size(), bank.entries) << bank.resource;
        for (const auto& item : root.items)
        {
            const auto* cat = item.get ("cat");
            ASSERT_TRUE (cat != nullptr && cat->type == json::Value::String);
            EXPECT_NE (catRank (cat->text), kUnknownCategoryRank) << cat->text;
            const auto* patch = item.get ("patch");
            ASSERT_TRUE (patch != nullptr && patch->type == json::Value::Object);
            const auto* role = item.get ("role");
            EXPECT_EQ (role != nullptr, bank.hasRole);
            if (role != nullptr)
            {
                EXPECT_TRUE (role->type == json::Value::String && roles.count (role->text) == 1);
            }
        }
    }
}

// 147 presets minus 23 in hidden categories leaves 124 visible ones, with Warm Blanket at visible
// index 33.
TEST (FmPresets, ShippedListsHave147PresetsOf124VisibleWithWarmBlanketAt33)
{
    const auto& all = veltrinFmPresetsAll();
    const auto& visible = veltrinFmPresets();
    EXPECT_EQ (all.size(), 147u);
    ASSERT_EQ (visible.size(), 124u);
    ASSERT_EQ (fmPresetIndex (visible, "Warm Blanket"), 33);
    EXPECT_EQ (visible[33].name, "Warm Blanket");
    EXPECT_EQ (visible[33].cat, "Pad");

    std::set<std::string> names;
    std::set<std::string> categories;
    int hidden = 0;
    for (const auto& preset : all)
    {
        EXPECT_TRUE (names.insert (preset.name).second) << "twice: " << preset.name;
        // The list name and the patch's own name must agree for every shipped preset.
        EXPECT_EQ (preset.patch.name, preset.name);
        EXPECT_EQ (test::firstUnnormalised (preset.patch), "") << preset.name;
        categories.insert (preset.cat);
        hidden += fmPresetHidden (preset.cat) ? 1 : 0;
    }
    EXPECT_EQ (hidden, 23);
    // Every known category is used by at least one shipped preset, and no other category occurs.
    EXPECT_EQ (categories, std::set<std::string> (kFmCategories.begin(), kFmCategories.end()));
    for (const auto& preset : visible)
        EXPECT_FALSE (fmPresetHidden (preset.cat)) << preset.name;
}

TEST (FmPresets, WarmBlanketComesFromTheFactoryBank)
{
    // Each bank is parsed alone. Warm Blanket is found in the factory bank, while in the presets
    // bank the lookup falls back to 0, and the front entry there is a different preset, which
    // tells "not found" apart from a real index 0.
    const auto fromFactory = parseFmPresets ("[]", resource ("fm_factory_json"), false);
    const auto fromPresets = parseFmPresets (resource ("fm_presets_json"), "[]", false);
    EXPECT_EQ (fromFactory[static_cast<std::size_t> (fmPresetIndex (fromFactory, "Warm Blanket"))].name, "Warm Blanket");
    EXPECT_EQ (fmPresetIndex (fromPresets, "Warm Blanket"), 0);
    EXPECT_NE (fromPresets.front().name, "Warm Blanket");
}

TEST (FmPresets, OldIndexMapsToTheSamePresetOrToWarmBlanket)
{
    const auto& all = veltrinFmPresetsAll();
    const auto& visible = veltrinFmPresets();
    const int warmBlanket = fmPresetIndex (visible, "Warm Blanket");
    for (int old = 0; old < static_cast<int> (all.size()); ++old)
    {
        const auto& preset = all[static_cast<std::size_t> (old)];
        // An old index counts positions in the full list. A visible preset maps to its position in
        // the visible list, while a hidden preset, or any index outside 0..146, maps to Warm
        // Blanket.
        const int now = veltrinLayerBFromOld (old);
        if (fmPresetHidden (preset.cat))
            EXPECT_EQ (now, warmBlanket) << preset.name;
        else
            EXPECT_EQ (visible[static_cast<std::size_t> (now)].name, preset.name);
    }
    for (const int outside : { -1, 147, 1000, INT_MAX, INT_MIN })
        EXPECT_EQ (veltrinLayerBFromOld (outside), warmBlanket) << outside;
}

TEST (FmPresets, ListsAreBuiltOnceWhateverThreadAsksFirst)
{
    // Eight threads ask at once, the even ones for the visible list and the odd ones for the full
    // list. Every address must equal the one a later call on the main thread returns.
    std::vector<const std::vector<FmPreset>*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = i % 2 == 0 ? &veltrinFmPresets() : &veltrinFmPresetsAll(); });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], i % 2 == 0 ? &veltrinFmPresets() : &veltrinFmPresetsAll());
}

} // namespace
} // namespace nyvel::veltrin
