/*
 * Holds the fixed tables of chord shapes, tempo divisions, modulation sources and destinations,
 * each built once on first call and returned by reference. A source or destination is identified
 * by its position in its table: sourceIndex and destIndex scan by name and return that position,
 * so reordering an entry changes what stored numbers refer to. chordNotesFixed copies one chord
 * shape and applies octave inversions.
 */
#include "patch/Catalogue.h"

#include <algorithm>
#include <span>
#include <cstddef>
#include <cstdlib>

namespace nyvel::fm
{

const std::vector<ChordDef>& chords()
{
    static const std::vector<ChordDef> kChords {
        { "Off", { 0 } },
        { "Octave", { 0, 12 } },
        { "Fifth", { 0, 7 } },
        { "Sus2", { 0, 2, 7 } },
        { "Sus4", { 0, 5, 7 } },
        { "Major", { 0, 4, 7 } },
        { "Minor", { 0, 3, 7 } },
        { "Maj7", { 0, 4, 7, 11 } },
        { "Min7", { 0, 3, 7, 10 } },
        { "Dom7", { 0, 4, 7, 10 } },
        { "Add9", { 0, 4, 7, 14 } },
        { "Min9", { 0, 3, 7, 10, 14 } },
        { "Quartal", { 0, 5, 10, 15 } },
        { "Power", { 0, 7, 12, 19 } },
    };
    return kChords;
}

const std::vector<DivisionDef>& divisions()
{
    // Lengths in quarter notes: a bar is 4, a dot multiplies by 1.5 and a triplet by 2/3.
    static const std::vector<DivisionDef> kDivisions {
        { "8 bars", 32.0 },
        { "4 bars", 16.0 },
        { "2 bars", 8.0 },
        { "1 bar", 4.0 },
        { "1/2", 2.0 },
        { "1/2T", 4.0 / 3.0 },
        { "1/4.", 1.5 },
        { "1/4", 1.0 },
        { "1/4T", 2.0 / 3.0 },
        { "1/8.", 0.75 },
        { "1/8", 0.5 },
        { "1/8T", 1.0 / 3.0 },
        { "1/16.", 0.375 },
        { "1/16", 0.25 },
        { "1/16T", 1.0 / 6.0 },
        { "1/32", 0.125 },
    };
    return kDivisions;
}

const std::vector<std::string>& sources()
{
    static const std::vector<std::string> kSources {
        "none", "lfo1", "lfo2", "env1", "env2", "pitchEnv", "velocity", "keytrack", "random",
        "gate", "accent", "slide", "step", "bar", "beat", "unison", "chord",
        "macro1", "macro2", "macro3", "macro4", "macro5", "macro6", "macro7", "macro8",
        "one",
    };
    return kSources;
}

const std::vector<DestDef>& dests()
{
    // The flag is set exactly on the entries whose names start with "op.".
    static const std::vector<DestDef> kDests {
        { "none", false, 0.0 },
        { "index", false, 1.0 },
        { "morph", false, 1.0 },
        { "pitch", false, 24.0 },
        { "cutoff", false, 48.0 },
        { "reso", false, 1.0 },
        { "drive", false, 1.0 },
        { "pan", false, 1.0 },
        { "amp", false, 1.0 },
        { "lfo1Rate", false, 4.0 },
        { "lfo2Rate", false, 4.0 },
        { "op.level", true, 1.0 },
        { "op.pitch", true, 24.0 },
        { "op.warp", true, 1.0 },
        { "op.wave", true, 1.0 },
        { "op.feedback", true, 1.0 },
        { "op.mix", true, 1.0 },
        { "op.pan", true, 1.0 },
        { "op.phase", true, 1.0 },
        { "op.modDepth", true, 1.0 },
    };
    return kDests;
}

ChordNotes chordNotesFixed (int type, int inversion)
{
    const auto& table = chords();
    // An out-of-range type falls back to the first entry, "Off".
    const auto& def = (type >= 0 && type < static_cast<int> (table.size())) ? table[static_cast<std::size_t> (type)]
                                                                             : table.front();

    ChordNotes result;
    // The copy is capped at the capacity of `offsets`, so longer shapes lose their top notes.
    const std::size_t count = std::min (def.notes.size(), result.offsets.size());
    result.count = static_cast<int> (count);
    std::copy_n (def.notes.begin(), count, result.offsets.begin());

    // The span covers only the copied notes, so sorting leaves unused slots alone.
    const std::span<int> notes (result.offsets.data(), count);
    const auto first = notes.begin();
    const auto last = notes.end();
    std::sort (first, last);

    // A single note has nothing to invert, so "Off" ignores the inversion.
    if (inversion == 0 || result.count < 2)
        return result;

    // Each step raises the lowest note an octave (positive) or lowers the highest (negative), then
    // re-sorts. Major with 1 goes {0, 4, 7} → {4, 7, 12}; with −1 it goes to {−5, 0, 4}; three
    // steps give {12, 16, 19}.
    const int steps = std::clamp (inversion, -3, 3);
    for (int i = 0; i < std::abs (steps); ++i)
    {
        if (steps > 0)
            *first += 12;
        else
            *(last - 1) -= 12;
        std::sort (first, last);
    }
    return result;
}

int sourceIndex (std::string_view name)
{
    const auto& list = sources();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == name)
            return static_cast<int> (i);
    // An unknown name gives −1, which callers must check before indexing.
    return -1;
}

int destIndex (std::string_view name)
{
    const auto& list = dests();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int> (i);
    return -1;
}

} // namespace nyvel::fm
