/*
 * Reads FM presets from two embedded JSON banks and offers them as sorted lists. Each bank entry
 * is kept only if its "patch" member is an object the patch reader accepts; its name comes from
 * inside that object and its category from the entry itself. The full list and the visible list,
 * which drops the hidden categories, are each built once on first use. Old indices into the full
 * list are mapped to the visible list by name and category.
 */
#include "veltrin/FmPresets.h"

#include "VeltrinData.h"
#include "json/Json.h"
#include "patch/PatchJson.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace nyvel::veltrin
{
namespace
{

// Matched exactly, so a category spelled differently stays visible.
constexpr std::array<std::string_view, 4> kHiddenCategories { "Bass", "Perc/FX", "Mallet", "Pluck" };
constexpr std::string_view kFallbackPreset = "Warm Blanket";

// A member that is absent or not a string gives the fallback.
std::string textMember (const json::Value& object, std::string_view key, std::string_view fallback)
{
    const json::Value* member = object.get (key);
    return member != nullptr && member->type == json::Value::String ? member->text : std::string (fallback);
}

void addBank (std::string_view text, std::vector<FmPreset>& list)
{
    json::Value bank;
    // Text that does not parse, or whose top level is not an array, adds nothing and reports no
    // error.
    if (! json::parse (text, bank) || bank.type != json::Value::Array)
        return;

    for (const json::Value& entry : bank.items)
    {
        // Only an object can be a patch: the patch reader would turn a number or a string into
        // a default patch, which would then be offered under the name "?".
        const json::Value* patchValue = entry.get ("patch");
        if (patchValue == nullptr || patchValue->type != json::Value::Object)
            continue;

        FmPreset preset;
        // The object is written back to text for the patch reader; any entry the reader rejects is
        // skipped.
        if (! fm::fromJson (json::stringify (*patchValue), preset.patch))
            continue;
        preset.name = textMember (*patchValue, "name", "?");
        preset.cat = textMember (entry, "cat", "Other");
        list.push_back (std::move (preset));
    }
}

std::string_view resource (const char* name)
{
    int size = 0;
    const char* data = VeltrinData::getNamedResource (name, size);
    // A missing resource becomes an empty view, which fails to parse, so that bank contributes no
    // presets.
    return data != nullptr ? std::string_view (data, static_cast<std::size_t> (size)) : std::string_view();
}

std::vector<FmPreset> withoutHidden (const std::vector<FmPreset>& all)
{
    std::vector<FmPreset> visible;
    std::copy_if (all.begin(), all.end(), std::back_inserter (visible),
                  [] (const FmPreset& preset) { return ! fmPresetHidden (preset.cat); });
    return visible;
}

} // namespace

int catRank (std::string_view cat)
{
    const auto found = std::find (kFmCategories.begin(), kFmCategories.end(), cat);
    // Every unlisted category shares kUnknownCategoryRank, so such presets keep their bank order
    // among themselves.
    return found != kFmCategories.end() ? static_cast<int> (found - kFmCategories.begin()) : kUnknownCategoryRank;
}

bool fmPresetHidden (std::string_view cat)
{
    return std::find (kHiddenCategories.begin(), kHiddenCategories.end(), cat) != kHiddenCategories.end();
}

std::vector<FmPreset> parseFmPresets (std::string_view presetsJson, std::string_view factoryJson, bool includeHidden)
{
    std::vector<FmPreset> list;
    addBank (presetsJson, list);
    addBank (factoryJson, list);
    if (! includeHidden)
        std::erase_if (list, [] (const FmPreset& preset) { return fmPresetHidden (preset.cat); });
    // The sort is stable, so presets within a category keep bank order, with the presets bank
    // ahead of the factory bank.
    std::stable_sort (list.begin(), list.end(), [] (const FmPreset& a, const FmPreset& b) {
        return catRank (a.cat) < catRank (b.cat);
    });
    return list;
}

const std::vector<FmPreset>& veltrinFmPresetsAll()
{
    // Function-local static: parsed on first call, and C++ makes that initialisation thread-safe.
    static const std::vector<FmPreset> kAll = parseFmPresets (resource ("fm_presets_json"), resource ("fm_factory_json"), true);
    return kAll;
}

// Filtering the sorted full list gives the same order as sorting the filtered one, and parses
// the banks only once.
const std::vector<FmPreset>& veltrinFmPresets()
{
    static const std::vector<FmPreset> kVisible = withoutHidden (veltrinFmPresetsAll());
    return kVisible;
}

int fmPresetIndex (const std::vector<FmPreset>& list, std::string_view name)
{
    const auto found = std::find_if (list.begin(), list.end(), [name] (const FmPreset& preset) { return preset.name == name; });
    // The first match wins when names repeat; no match gives 0.
    return found != list.end() ? static_cast<int> (found - list.begin()) : 0;
}

int veltrinLayerBFromOld (int oldIndex)
{
    const auto& all = veltrinFmPresetsAll();
    const auto& visible = veltrinFmPresets();
    if (oldIndex >= 0 && static_cast<std::size_t> (oldIndex) < all.size())
    {
        const FmPreset& old = all[static_cast<std::size_t> (oldIndex)];
        const auto found = std::find_if (visible.begin(), visible.end(), [&old] (const FmPreset& preset) {
            // Name and category together identify the preset, because the same name may appear
            // under two categories.
            return preset.name == old.name && preset.cat == old.cat;
        });
        if (found != visible.end())
            return static_cast<int> (found - visible.begin());
    }
    // Reached for an out-of-range index or a preset that is now hidden.
    return fmPresetIndex (visible, kFallbackPreset);
}

} // namespace nyvel::veltrin
