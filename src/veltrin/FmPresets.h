#pragma once

#include "patch/Patch.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::veltrin
{

// One preset of the older FM synth that layer B can play.
struct FmPreset
{
    std::string name; // the patch's "name"; "?" when missing or not a string
    std::string cat;  // the entry's "cat"; "Other" when missing or not a string
    fm::Patch patch;
};

// Categories in list order: a preset's rank is its category's position here.
inline constexpr std::array<std::string_view, 17> kFmCategories {
    "Strings", "Choir", "Pad", "Drone", "Organ/Chord", "Organ", "Showcase", "Keys", "Keys/Bell",
    "Bell", "Mallet", "Pluck", "Brass", "Classic", "Lead", "Bass", "Perc/FX"
};

// Rank of an unknown category: after every known one.
inline constexpr int kUnknownCategoryRank = 100;

// Position of the category in kFmCategories, or kUnknownCategoryRank.
int catRank (std::string_view cat);

// True for the categories that exist in the full list but are not offered for layer B:
// sounds that do not sit under the strings ("Bass", "Perc/FX", "Mallet", "Pluck").
bool fmPresetHidden (std::string_view cat);

// The presets of two banks (JSON arrays of {"cat", "patch"} entries), the first bank's before
// the second's, sorted stably by category rank. A bank that is not a JSON array, and an entry
// without a decodable "patch", contribute nothing.
std::vector<FmPreset> parseFmPresets (std::string_view presetsJson, std::string_view factoryJson, bool includeHidden);

// The presets layer B offers: "layer_b" indexes this list. Built once per process from the
// embedded banks; safe to call from any thread.
const std::vector<FmPreset>& veltrinFmPresets();

// Every embedded preset, hidden categories included. Built once like veltrinFmPresets().
const std::vector<FmPreset>& veltrinFmPresetsAll();

// Index of the first preset with exactly this name; 0 when there is none.
int fmPresetIndex (const std::vector<FmPreset>& list, std::string_view name);

// Visible index for a "layer_b" saved when it indexed the full list: the same preset if it is
// still offered, otherwise "Warm Blanket".
int veltrinLayerBFromOld (int oldIndex);

} // namespace nyvel::veltrin
