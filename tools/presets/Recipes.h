#pragma once

#include "patch/Patch.h"

#include <string>
#include <string_view>
#include <vector>

namespace nyvel::presets
{

// Which embedded bank a preset is written to.
enum class BankFile
{
    Presets, // "fm_presets.json": entries with "cat" and "patch"
    Factory  // "fm_factory.json": entries with "cat", "role" and "patch"
};

// One preset as designed: where it goes and the patch it stands for.
struct DesignedPreset
{
    BankFile file = BankFile::Presets;
    std::string cat;
    std::string role; // "PAD", "CHORDS", "BASS" or "LEAD"; factory presets only
    fm::Patch patch;
};

// Builds every preset of a recipe text (the format is described at the top of
// resources/fm_recipes.txt). Throws std::runtime_error naming the line of the first mistake:
// an unknown setting, value, template or bank, a malformed header, a repeated name.
std::vector<DesignedPreset> buildPresets (std::string_view recipeText);

} // namespace nyvel::presets
