/*
 * Checks each start preset from starts() against the macro table. Every id must name a known macro
 * and appear once. Values must lie in 0–1 for continuous macros, or be a whole choice index below
 * the choice count. Certain envelope, tail, mix, layer-B and mode controls must never be set, and
 * the four presets must come in order, with CELLO as the only one at octave −1.
 */
#include "veltrin/Starts.h"

#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace nyvel::veltrin
{
namespace
{

TEST (Starts, EveryValueFitsItsMacro)
{
    for (const auto& start : starts())
    {
        std::set<std::string> seen;
        for (const auto& [id, value] : start.values)
        {
            // A negative index means the id names no macro.
            const int index = macroIndex (id);
            ASSERT_GE (index, 0) << start.name << ": " << id;
            EXPECT_TRUE (seen.insert (id).second) << start.name << " sets " << id << " twice";
            const auto& macro = macros()[static_cast<size_t> (index)];
            // Macros without choices take a value in 0–1, while choice macros take a whole-number
            // index into their choices.
            if (macro.choices.empty())
            {
                EXPECT_GE (value, 0.0f) << start.name << ": " << id;
                EXPECT_LE (value, 1.0f) << start.name << ": " << id;
            }
            else
            {
                EXPECT_EQ (value, std::round (value)) << start.name << ": " << id << " is a choice index";
                EXPECT_GE (value, 0.0f) << start.name << ": " << id;
                EXPECT_LT (value, static_cast<float> (macro.choices.size())) << start.name << ": " << id;
            }
        }
    }
}

TEST (Starts, LeaveTheEnvelopeTailMixAndLayerBAlone)
{
    const char* untouched[] { "decay", "sustain", "mix", "b_attack", "b_decay", "b_sustain", "b_release", "b_pitch", "mode" };
    for (const auto& start : starts())
        for (const auto* id : untouched)
            for (const auto& pair : start.values)
                EXPECT_NE (pair.first, id) << start.name;
}

TEST (Starts, NamedInButtonOrderAndCelloPlaysAnOctaveDown)
{
    const auto& list = starts();
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[0].name, "STRINGS");
    EXPECT_EQ (list[1].name, "PAD");
    EXPECT_EQ (list[2].name, "GLASS");
    EXPECT_EQ (list[3].name, "CELLO");

    // The preset's octave value is used as an index into the octave choices. Presets that don't
    // set octave are not checked here.
    const auto& octave = macros()[static_cast<size_t> (macroIndex ("octave"))];
    for (const auto& start : list)
        for (const auto& [id, value] : start.values)
        {
            if (id == "octave")
            {
                EXPECT_EQ (octave.choices[static_cast<size_t> (value)], start.name == "CELLO" ? "-1" : "0") << start.name;
            }
        }
}

} // namespace
} // namespace nyvel::veltrin
