/*
 * Tests bankText, which turns a list of designed presets into the JSON array for one bank file,
 * read back here with json::parse. Each entry holds cat, patch and, in the factory bank, role. The
 * designed helper builds every preset from the default patch with its own ratio, so patch values
 * can be compared after a round trip through fm::fromJson.
 */
#include "BankText.h"

#include "json/Json.h"
#include "patch/ParamSpec.h"
#include "patch/PatchJson.h"

#include <gtest/gtest.h>

namespace nyvel::presets
{
namespace
{

// Starts from fm::defaultPatch, so only the name and ops.1.ratio set one preset apart from
// another.
DesignedPreset designed (BankFile file, const std::string& name, const std::string& cat, const std::string& role, double ratio)
{
    DesignedPreset preset;
    preset.file = file;
    preset.cat = cat;
    preset.role = role;
    preset.patch = fm::defaultPatch();
    preset.patch.name = name;
    fm::setPath (preset.patch, "ops.1.ratio", ratio);
    return preset;
}

TEST (BankText, EachBankHoldsItsOwnPresetsInOrderWithRolesOnlyInTheFactoryBank)
{
    // The two banks are interleaved so the test shows that filtering keeps factory order (Pad
    // before Bass) and drops the presets-bank entry. The escaped quotes in the first name check
    // that escaping survives parsing.
    const std::vector<DesignedPreset> presets {
        designed (BankFile::Factory, "F \"One\"", "Pad", "PAD", 2.5),
        designed (BankFile::Presets, "P One", "Bell", "", 3.5),
        designed (BankFile::Factory, "F Two", "Bass", "BASS", 0.5),
    };

    json::Value factory;
    ASSERT_TRUE (json::parse (bankText (presets, BankFile::Factory), factory));
    ASSERT_EQ (factory.items.size(), 2u);
    EXPECT_EQ (factory.items[0].get ("cat")->text, "Pad");
    EXPECT_EQ (factory.items[0].get ("role")->text, "PAD");
    EXPECT_EQ (factory.items[1].get ("role")->text, "BASS");

    fm::Patch read;
    // The patch entry is stringified and read as a whole patch, so every value, including the
    // ratio 2.5, must survive the round trip.
    ASSERT_TRUE (fm::fromJson (json::stringify (*factory.items[0].get ("patch")), read));
    EXPECT_EQ (read.name, "F \"One\"");
    EXPECT_EQ (read.values, presets[0].patch.values);

    json::Value own;
    ASSERT_TRUE (json::parse (bankText (presets, BankFile::Presets), own));
    ASSERT_EQ (own.items.size(), 1u);
    // A presets-bank entry has no role key at all, not even an empty one.
    EXPECT_EQ (own.items[0].get ("role"), nullptr);
    EXPECT_EQ (own.items[0].get ("patch")->get ("name")->text, "P One");
}

TEST (BankText, AnEmptyBankIsAnEmptyArray)
{
    json::Value bank;
    ASSERT_TRUE (json::parse (bankText ({}, BankFile::Presets), bank));
    EXPECT_EQ (bank.type, json::Value::Array);
    EXPECT_TRUE (bank.items.empty());
}

} // namespace
} // namespace nyvel::presets
