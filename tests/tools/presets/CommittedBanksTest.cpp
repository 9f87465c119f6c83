#include "BankText.h"
#include "Recipes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace nyvel::presets
{
namespace
{

std::string resource (const std::string& file)
{
    std::ifstream in (std::string (NYVEL_RESOURCES_DIR) + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The banks are generated, never edited: what is committed is exactly what the recipes give.
// After changing resources/fm_recipes.txt, run
//   build/tools/presets/veltrin-presets resources/fm_recipes.txt resources
TEST (CommittedBanks, AreWhatTheRecipesWrite)
{
    const auto presets = buildPresets (resource ("fm_recipes.txt"));
    ASSERT_FALSE (presets.empty());
    EXPECT_TRUE (bankText (presets, BankFile::Presets) == resource ("fm_presets.json"))
        << "resources/fm_presets.json differs from what veltrin-presets writes";
    EXPECT_TRUE (bankText (presets, BankFile::Factory) == resource ("fm_factory.json"))
        << "resources/fm_factory.json differs from what veltrin-presets writes";
}

} // namespace
} // namespace nyvel::presets
