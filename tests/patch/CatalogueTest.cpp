/*
 * Tests the fixed catalogue tables: chords, tempo divisions, modulation sources and destinations,
 * and the name lists. It checks that each table's size sets the max of its spec rows and that name
 * lookups are exact. It also checks that the named slot constants follow table order and that
 * chordNotesFixed builds inversions without heap allocation.
 */
#include "patch/Catalogue.h"

#include "patch/ParamSpec.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nyvel::fm
{
namespace
{

std::vector<int> notesOf (const ChordNotes& c)
{
    // Only the first count offsets are valid; the rest of the fixed array is ignored.
    return { c.offsets.begin(), c.offsets.begin() + c.count };
}

TEST (Catalogue, TableSizesSetTheParameterRanges)
{
    EXPECT_EQ (chords().size(), 14u);
    EXPECT_EQ (divisions().size(), 16u);
    EXPECT_EQ (sources().size(), 26u);
    EXPECT_EQ (dests().size(), 20u);

    // An index-valued row's max is the table size minus one: 14 chords give 13, 26 sources give 25
    // and 20 destinations give 19.
    EXPECT_EQ (spec()[static_cast<std::size_t> (specIndex ("voice.chord.type"))].max, 13.0);
    EXPECT_EQ (spec()[static_cast<std::size_t> (specIndex ("matrix.9.via"))].max, 25.0);
    EXPECT_EQ (spec()[static_cast<std::size_t> (specIndex ("macroMap.4.dest"))].max, 19.0);
}

TEST (Catalogue, ChordsAndDivisions)
{
    EXPECT_EQ (chords()[0].name, "Off");
    EXPECT_EQ (chords()[0].notes, std::vector<int> ({ 0 }));
    EXPECT_EQ (chords()[11].name, "Min9");
    EXPECT_EQ (chords()[11].notes, std::vector<int> ({ 0, 3, 7, 10, 14 }));
    EXPECT_EQ (chords()[13].name, "Power");
    EXPECT_EQ (chords()[13].notes, std::vector<int> ({ 0, 7, 12, 19 }));

    EXPECT_EQ (divisions()[7].name, "1/4");
    EXPECT_EQ (divisions()[7].beats, 1.0);
    EXPECT_EQ (divisions()[0].beats, 32.0);
    EXPECT_DOUBLE_EQ (divisions()[5].beats, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (divisions()[14].beats, 1.0 / 6.0);
    EXPECT_EQ (divisions()[15].name, "1/32");
}

TEST (Catalogue, LookupsByExactName)
{
    // Lookups are case-sensitive: "Macro3", "" and "macro9" return -1. Sources 17 to 24 are macro1
    // to macro8, and "one" is last.
    const std::pair<const char*, int> sourceCases[] {
        { "none", 0 }, { "lfo1", 1 }, { "gate", 9 }, { "chord", 16 }, { "macro1", 17 },
        { "macro3", 19 }, { "macro8", 24 }, { "one", 25 }, { "Macro3", -1 }, { "", -1 }, { "macro9", -1 },
    };
    for (const auto& [name, expected] : sourceCases)
        EXPECT_EQ (sourceIndex (name), expected) << '"' << name << '"';

    const std::pair<const char*, int> destCases[] {
        { "none", 0 }, { "cutoff", 4 }, { "lfo2Rate", 10 }, { "op.level", 11 },
        { "op.modDepth", 19 }, { "", -1 }, { "level", -1 }, { "op.Level", -1 },
    };
    for (const auto& [name, expected] : destCases)
        EXPECT_EQ (destIndex (name), expected) << '"' << name << '"';
}

// The named slots index the tables by name: a table reordered without its names fails here.
TEST (Catalogue, NamedSlotsMatchTheTables)
{
    const auto& s = sources();
    ASSERT_EQ (static_cast<int> (s.size()), modSource::count);
    EXPECT_EQ (s[modSource::lfo2], "lfo2");
    EXPECT_EQ (s[modSource::keytrack], "keytrack");
    EXPECT_EQ (s[modSource::chord], "chord");
    EXPECT_EQ (s[modSource::macro1], "macro1");
    // Slot one - 1 must be macro8, which ties the constants to the table's order.
    EXPECT_EQ (s[modSource::one - 1], "macro8");
    EXPECT_EQ (s[modSource::one], "one");

    const auto& d = dests();
    EXPECT_EQ (d[voiceDest::index].name, "index");
    EXPECT_EQ (d[voiceDest::amp].name, "amp");
    EXPECT_EQ (d[voiceDest::lfo2Rate].name, "lfo2Rate");
    EXPECT_EQ (d[kFirstOpDest + opDest::level].name, "op.level");
    EXPECT_EQ (d[kFirstOpDest + opDest::mix].name, "op.mix");
    EXPECT_EQ (d[kFirstOpDest + opDest::modDepth].name, "op.modDepth");
}

TEST (Catalogue, DestinationsSplitIntoVoiceAndOperatorSlots)
{
    const auto& d = dests();
    // Exactly the destinations from kFirstOpDest onward are per operator, and their number must
    // equal opDest::count.
    for (int i = 0; i < static_cast<int> (d.size()); ++i)
        EXPECT_EQ (d[static_cast<std::size_t> (i)].perOp, i >= kFirstOpDest) << d[static_cast<std::size_t> (i)].name;
    EXPECT_EQ (static_cast<int> (d.size()) - kFirstOpDest, opDest::count);

    // Each scale is pinned per slot, and the "none" slot has scale 0.
    EXPECT_EQ (d[0].scale, 0.0);
    EXPECT_EQ (d[3].scale, 24.0);
    EXPECT_EQ (d[4].scale, 48.0);
    EXPECT_EQ (d[9].scale, 4.0);
    EXPECT_EQ (d[12].scale, 24.0);
    EXPECT_EQ (d[19].scale, 1.0);
}

TEST (Catalogue, NameListsMatchTheirFieldRanges)
{
    const std::pair<const char*, std::size_t> cases[] {
        { "voice.mode", kVoiceModes.size() },  { "ops.2.bank", kBankNames.size() },
        { "ops.2.warp.type", kWarps.size() },  { "ops.2.mode", kOpModes.size() },
        { "ops.2.sync.mode", kSyncModes.size() }, { "lfo2.wave", kLfoWaves.size() },
        { "filter.type", kFilterTypes.size() },
    };
    for (const auto& [path, count] : cases)
        EXPECT_EQ (spec()[static_cast<std::size_t> (specIndex (path))].max, static_cast<double> (count) - 1.0) << path;

    EXPECT_EQ (kBankNames[9], "Bowed");
    EXPECT_EQ (kLfoWaves[5], "S&H");
    EXPECT_EQ (kFilterTypes[5], "LP24");
}

struct ChordCase
{
    int type;
    int inversion;
    std::vector<int> notes;
};

TEST (ChordNotesFixed, InvertsBySingleOctaveMoves)
{
    // Inversion n moves the lowest note up an octave n times, so Maj {0,4,7} at 1 becomes
    // {4,7,12}. A negative n moves the highest note down, so at -1 it becomes {-5,0,4}. Inversions
    // beyond the note count clamp (9 acts as 3). Duplicates are kept ({12,12}), and chord types
    // outside 0 to 13 give {0}.
    const ChordCase cases[] {
        { 11, -1, { 0, 2, 3, 7, 10 } },
        { 5, 2, { 7, 12, 16 } },
        { 5, 0, { 0, 4, 7 } },
        { 5, 1, { 4, 7, 12 } },
        { 5, 3, { 12, 16, 19 } },
        { 5, -1, { -5, 0, 4 } },
        { 5, -3, { -12, -8, -5 } },
        { 5, 9, { 12, 16, 19 } },
        { 5, -9, { -12, -8, -5 } },
        { 1, 1, { 12, 12 } },
        { 13, -2, { 0, 0, 7, 7 } },
        { 12, 2, { 10, 12, 15, 17 } },
        { 0, 3, { 0 } },
        { 14, 0, { 0 } },
        { -1, 2, { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (notesOf (chordNotesFixed (c.type, c.inversion)), c.notes)
            << "type " << c.type << " inversion " << c.inversion;
}

TEST (ChordNotesFixed, DoesNotAllocate)
{
    // This first call runs before the trap, so any first-use setup is not counted as an
    // allocation.
    chordNotesFixed (11, -2);
    nyvel::test::AllocationTrap trap;
    int total = 0;
    // Types -2 to 15 and inversions -4 to 4 go out of range on both sides.
    for (int type = -2; type < 16; ++type)
        for (int inversion = -4; inversion <= 4; ++inversion)
            total += chordNotesFixed (type, inversion).count;
    EXPECT_GT (total, 0);
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::fm
