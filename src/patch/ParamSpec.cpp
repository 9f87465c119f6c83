/*
 * Builds the parameter catalogue once, on first use, and answers questions about it. appendRows
 * lists every row in a fixed order through RowBuilder. build then maps each path to its row
 * position and gives each row an index, with numeric rows and String rows counted separately, and
 * fillIdx reads the named indices into the Idx record. The finished SpecData lives in a
 * function-local static, so spec, specIndex, numCount and idx all read the same data. coerce,
 * coerceString and snapRatio bring incoming values within a row's rules, and setPath combines path
 * lookup with coerce.
 */
#include "patch/ParamSpec.h"

#include "patch/Catalogue.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>

namespace nyvel::fm
{
namespace
{

// One row of a flat block table; addBlock appends the field to the block prefix and copies the
// other members unchanged.
struct RowDef
{
    const char* field;
    // One of the Kind values declared in ParamSpec.h.
    int kind;
    double min;
    double max;
    double def;
};

// Envelope rows; ranges and defaults differ between operator, pitch and modulation envelopes.
struct EnvRowDef
{
    const char* field;
    int kind;
    // Lower bound used by operator and modulation envelopes.
    double unipolarMin;
    // Lower bound used by the pitch envelope, which lets sustain and the levels go down to -1.
    double pitchMin;
    double max;
    // One default column per envelope kind; addEnv picks the column from its envelopeKind
    // argument.
    double opDef;
    double pitchDef;
    double modDef;
};

// Row order must match EnvField, because readers address an envelope field as base + EnvField
// offset; the static_assert checks only the count, not the order.
constexpr EnvRowDef kEnvRows[] {
    { "delay", Real, 0, 0, 10, 0, 0, 0 },
    { "attack", Real, 0, 0, 30, 0.002, 0.05, 0.002 },
    { "hold", Real, 0, 0, 10, 0, 0, 0 },
    { "decay", Real, 0, 0, 30, 0.8, 0.2, 0.4 },
    { "sustain", Real, 0, -1, 1, 0.7, 0, 0 },
    { "release", Real, 0, 0, 30, 0.25, 0.1, 0.25 },
    { "l0", Real, 0, -1, 1, 0, 1, 0 },
    { "l1", Real, 0, -1, 1, 1, 0, 1 },
    { "l3", Real, 0, -1, 1, 0, 0, 0 },
    { "attackCurve", Real, -8, -8, 8, 0, 0, 0 },
    { "decayCurve", Real, -8, -8, 8, 4, 3, 4 },
    { "releaseCurve", Real, -8, -8, 8, 4, 3, 4 },
    { "loop", Bool, 0, 0, 1, 0, 0, 0 },
    { "retrigger", Bool, 0, 0, 1, 0, 0, 0 },
};

static_assert (std::size (kEnvRows) == EnvField::count);

// The type range covers every index of kFilterTypes: six names give 0..5.
constexpr RowDef kFilterRows[] {
    { "type", Int, 0, static_cast<double> (kFilterTypes.size()) - 1.0, 0 },
    { "cutoff", Real, 20, 20000, 6000 },
    { "reso", Real, 0, 1, 0.1 },
    { "keytrack", Real, 0, 1, 0 },
    { "envAmount", Real, -6, 6, 0 },
    { "drive", Real, 0, 1, 0 },
};

constexpr RowDef kCharacterRows[] {
    { "era", Real, 0, 1, 0 },
    { "tilt", Real, -1, 1, 0 },
    { "volume", Real, 0, 2, 1 },
    { "pan", Real, -1, 1, 0 },
    { "hq", Bool, 0, 1, 0 },
    { "chorus.mix", Real, 0, 1, 0 },
    { "chorus.rate", Real, 0.02, 5, 0.5 },
    { "chorus.depth", Real, 0, 1, 0.5 },
    { "chorus.spread", Real, 0, 1, 0.7 },
    { "drift.amount", Real, 0, 1, 0 },
};

// Together with std::equal_to<> in pathMap, this lets find take a string_view without building a
// std::string.
struct TransparentHash
{
    using is_transparent = void;
    std::size_t operator() (std::string_view s) const noexcept { return std::hash<std::string_view> {}(s); }
};

struct SpecData
{
    std::vector<SpecEntry> entries;
    // Maps a path to its row position in entries, not to its value index.
    std::unordered_map<std::string, int, TransparentHash, std::equal_to<>> pathMap;
    // Numeric rows numbered so far; when build finishes, this is the length of Patch::values.
    int numCount = 0;
    // String slots numbered so far: 0 for name, then one for each macro name.
    int stringCount = 0;
    Idx idx {};
};

class RowBuilder
{
public:
    // Keeps a reference, so the vector must outlive the builder.
    explicit RowBuilder (std::vector<SpecEntry>& rowsToFill) : rows (rowsToFill) {}

    void add (std::string path, int kind, double min, double max, double def)
    {
        // The index stays -1 until build() numbers the rows.
        rows.push_back ({ std::move (path), kind, min, max, def, {}, -1 });
    }

    void addText (std::string path, std::string text)
    {
        rows.push_back ({ std::move (path), String, 0.0, 0.0, 0.0, std::move (text), -1 });
    }

    // Accepts any range whose elements have field, kind, min, max and def, such as a RowDef array.
    template <typename Table>
    void addBlock (const std::string& prefix, const Table& table)
    {
        for (const auto& r : table)
            add (prefix + "." + r.field, r.kind, r.min, r.max, r.def);
    }

    // Only "pitch" gets the bipolar minimums, and any kind other than "pitch" or "op" gets the
    // modulation defaults. E.g. ops.0.env.sustain is 0..1 with default 0.7, while pitchEnv.sustain
    // is -1..1 with default 0.
    void addEnv (const std::string& prefix, std::string_view envelopeKind)
    {
        const bool pitch = envelopeKind == "pitch";
        const bool op = envelopeKind == "op";
        for (const auto& r : kEnvRows)
            add (prefix + "." + r.field, r.kind, pitch ? r.pitchMin : r.unipolarMin, r.max,
                 pitch ? r.pitchDef : (op ? r.opDef : r.modDef));
    }

    void addLfo (const std::string& prefix, double rate)
    {
        // Built on each call because the rate default differs between the LFOs and the division
        // range depends on divisions().
        const RowDef lfoRows[] {
            { "wave", Int, 0, static_cast<double> (kLfoWaves.size()) - 1.0, 0 },
            { "rate", Real, 0.01, 50, rate },
            { "sync", Bool, 0, 1, 0 },
            { "division", Int, 0, static_cast<double> (divisions().size()) - 1.0, 7 },
            { "delay", Real, 0, 10, 0 },
            { "fade", Real, 0, 10, 0 },
            { "keySync", Bool, 0, 1, 0 },
            { "phase", Real, 0, 1, 0 },
            { "unipolar", Bool, 0, 1, 0 },
        };
        // Row order must also match LfoField, since fields are read as block base + offset.
        static_assert (std::size (lfoRows) == LfoField::count);
        addBlock (prefix, lfoRows);
    }

private:
    std::vector<SpecEntry>& rows;
};

// Row order here sets the order of numeric values in Patch::values and of keys in the JSON output.
// Inserting or moving a row shifts every later value index; the static_asserts check only block
// sizes.
void appendRows (std::vector<SpecEntry>& rows)
{
    // Rows that pick an entry from a catalogue list take their upper bound from that list's size,
    // so a longer list widens the range.
    const double chordMax = static_cast<double> (chords().size()) - 1.0;
    const double sourceMax = static_cast<double> (sources().size()) - 1.0;
    const double destMax = static_cast<double> (dests().size()) - 1.0;

    RowBuilder b (rows);
    // The first String row, so it takes string slot 0.
    b.addText ("name", "Init");

    const RowDef voiceRows[] {
        { "mode", Int, 0, static_cast<double> (kVoiceModes.size()) - 1.0, 0 },
        { "maxVoices", Int, 1, 40, 12 },
        { "glide", Real, 0, 5, 0 },
        { "slideTime", Real, 0.001, 2, 0.06 },
        { "transpose", Int, -48, 48, 0 },
        { "tune", Real, -100, 100, 0 },
        { "bendRange", Real, 0, 24, 2 },
        { "accent", Real, 0, 1, 0.35 },
        { "unison.voices", Int, 1, 3, 1 },
        { "unison.detune", Real, 0, 100, 12 },
        { "unison.spread", Real, 0, 1, 0.6 },
        { "unison.phaseRand", Bool, 0, 1, 1 },
        { "chord.type", Int, 0, chordMax, 0 },
        { "chord.inversion", Int, -3, 3, 0 },
        { "chord.strum", Real, 0, 0.25, 0 },
        { "humanize.detune", Real, 0, 50, 0 },
        { "humanize.drift", Real, 0, 1, 0 },
    };
    b.addBlock ("voice", voiceRows);

    b.add ("routing.index", Real, 0, 2, 1);
    b.add ("routing.morph", Real, 0, 1, 0);
    b.add ("routing.morphOn", Bool, 0, 1, 0);
    // Builds two routing sets, a and b. Each has 16 cells m.0..m.15 (cell 4*r+c) and four mix
    // levels. Only a has nonzero defaults: the cells where r == c + 1 (m.4, m.9 and m.14) start at
    // 0.45, and mix.0 starts at 1.
    for (const char letter : { 'a', 'b' })
    {
        const std::string prefix = std::string ("routing.") + letter;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                b.add (prefix + ".m." + std::to_string (4 * r + c), Real, 0, 1,
                       letter == 'a' && r == c + 1 ? 0.45 : 0.0);
        for (int m = 0; m < 4; ++m)
            b.add (prefix + ".mix." + std::to_string (m), Real, 0, 1, letter == 'a' && m == 0 ? 1.0 : 0.0);
    }

    // Each operator is 20 fixed rows followed by its 14-row envelope, 34 contiguous values per
    // operator.
    for (int k = 0; k < 4; ++k)
    {
        const RowDef opRows[] {
            { "bank", Int, 0, static_cast<double> (kBankNames.size()) - 1.0, 0 },
            { "wave", Real, 0, 1, 0 },
            { "warp.type", Int, 0, static_cast<double> (kWarps.size()) - 1.0, 0 },
            { "warp.amount", Real, -1, 1, 0 },
            { "pmAfterWarp", Bool, 0, 1, 0 },
            { "mode", Int, 0, static_cast<double> (kOpModes.size()) - 1.0, 0 },
            { "ratio", Real, 0.0625, 32, 1 },
            { "ratioSnap", Bool, 0, 1, 1 },
            { "fine", Real, -100, 100, 0 },
            { "keytrack", Real, 0, 1, 1 },
            { "fixed", Bool, 0, 1, 0 },
            { "fixedHz", Real, 0.01, 20000, 440 },
            { "phaseReset", Bool, 0, 1, 1 },
            { "phase", Real, 0, 1, 0 },
            { "sync.source", Int, -1, 3, -1 },
            { "sync.mode", Int, 0, static_cast<double> (kSyncModes.size()) - 1.0, 0 },
            { "level", Real, 0, 1, k == 0 ? 1.0 : 0.6 },
            { "velSens", Real, 0, 1, 0.5 },
            { "keyScale", Real, -12, 12, 0 },
            { "pan", Real, -1, 1, 0 },
        };
        // Ties the fixed-row count to OpField::env, so the envelope block starts exactly at that
        // offset.
        static_assert (std::size (opRows) == OpField::env);

        const std::string prefix = "ops." + std::to_string (k);
        b.addBlock (prefix, opRows);
        b.addEnv (prefix + ".env", "op");
    }

    // Added just before the pitch envelope rows, so the envelope's first value index is one past
    // pitchEnvAmount.
    b.add ("pitchEnv.amount", Real, -48, 48, 0);
    b.addEnv ("pitchEnv", "pitch");

    b.addLfo ("lfo1", 5.0);
    b.addLfo ("lfo2", 0.3);

    b.addEnv ("modEnv1", "mod");
    b.addEnv ("modEnv2", "mod");

    b.addBlock ("filter", kFilterRows);
    b.addBlock ("character", kCharacterRows);

    for (int k = 0; k < 16; ++k)
    {
        const RowDef matrixRows[] {
            { "source", Int, 0, sourceMax, 0 },
            { "via", Int, 0, sourceMax, 0 },
            { "dest", Int, 0, destMax, 0 },
            { "op", Int, -1, 3, -1 },
            { "depth", Real, -1, 1, 0 },
        };
        static_assert (std::size (matrixRows) == MatrixField::count);
        b.addBlock ("matrix." + std::to_string (k), matrixRows);
    }

    // Each macro value is followed by its name row. Name rows are String rows, so macros.0..7
    // still get consecutive value indices, and macroNames.k gets string slot k + 1.
    for (int k = 0; k < 8; ++k)
    {
        b.add ("macros." + std::to_string (k), Real, 0, 1, 0);
        b.addText ("macroNames." + std::to_string (k), "Macro " + std::to_string (k + 1));
    }

    for (int k = 0; k < 32; ++k)
    {
        const RowDef mapRows[] {
            { "macro", Int, 0, 8, 0 },
            { "dest", Int, 0, destMax, 0 },
            { "op", Int, -1, 3, -1 },
            { "depth", Real, -1, 1, 0 },
        };
        static_assert (std::size (mapRows) == MacroMapField::count);
        b.addBlock ("macroMap." + std::to_string (k), mapRows);
    }
}

// Turns paths into value indices for Idx. For a repeated block it stores the index of the block's
// first row, so a field is read as e.g. idx().matrix[k] + MatrixField::depth. This works because
// each block's rows are numeric and appended contiguously.
void fillIdx (SpecData& d)
{
    // Returns the row's value index; the assert catches a path that appendRows never added.
    const auto at = [&d] (const std::string& path)
    {
        const auto it = d.pathMap.find (path);
        assert (it != d.pathMap.end());
        return d.entries[static_cast<std::size_t> (it->second)].index;
    };
    const auto n = [] (int k) { return std::to_string (k); };

    Idx& x = d.idx;
    x.voiceMode = at ("voice.mode");
    x.maxVoices = at ("voice.maxVoices");
    x.glide = at ("voice.glide");
    x.slideTime = at ("voice.slideTime");
    x.transpose = at ("voice.transpose");
    x.tune = at ("voice.tune");
    x.bendRange = at ("voice.bendRange");
    x.accent = at ("voice.accent");
    x.unisonVoices = at ("voice.unison.voices");
    x.unisonDetune = at ("voice.unison.detune");
    x.unisonSpread = at ("voice.unison.spread");
    x.unisonPhaseRand = at ("voice.unison.phaseRand");
    x.chordType = at ("voice.chord.type");
    x.chordInversion = at ("voice.chord.inversion");
    x.chordStrum = at ("voice.chord.strum");
    x.humanizeDetune = at ("voice.humanize.detune");
    x.humanizeDrift = at ("voice.humanize.drift");
    x.routingIndex = at ("routing.index");
    x.routingMorph = at ("routing.morph");
    x.routingMorphOn = at ("routing.morphOn");
    for (int k = 0; k < 16; ++k)
    {
        x.routingAM[k] = at ("routing.a.m." + n (k));
        x.routingBM[k] = at ("routing.b.m." + n (k));
    }
    for (int k = 0; k < 4; ++k)
    {
        x.routingAMix[k] = at ("routing.a.mix." + n (k));
        x.routingBMix[k] = at ("routing.b.mix." + n (k));
        // Operator k's base is its bank row, the first of its 34 values.
        x.op[k] = at ("ops." + n (k) + ".bank");
    }
    x.pitchEnvAmount = at ("pitchEnv.amount");
    // The pitch envelope's base is its delay row, the first EnvField.
    x.pitchEnv = at ("pitchEnv.delay");
    x.lfo = { at ("lfo1.wave"), at ("lfo2.wave") };
    x.modEnv = { at ("modEnv1.delay"), at ("modEnv2.delay") };
    x.filterType = at ("filter.type");
    x.filterCutoff = at ("filter.cutoff");
    x.filterReso = at ("filter.reso");
    x.filterKeytrack = at ("filter.keytrack");
    x.filterEnvAmount = at ("filter.envAmount");
    x.filterDrive = at ("filter.drive");
    x.era = at ("character.era");
    x.tilt = at ("character.tilt");
    x.volume = at ("character.volume");
    x.pan = at ("character.pan");
    x.hq = at ("character.hq");
    x.chorusMix = at ("character.chorus.mix");
    x.chorusRate = at ("character.chorus.rate");
    x.chorusDepth = at ("character.chorus.depth");
    x.chorusSpread = at ("character.chorus.spread");
    x.driftAmount = at ("character.drift.amount");
    for (int k = 0; k < 16; ++k)
        x.matrix[k] = at ("matrix." + n (k) + ".source");
    for (int k = 0; k < 8; ++k)
        x.macros[k] = at ("macros." + n (k));
    for (int k = 0; k < 32; ++k)
        x.macroMap[k] = at ("macroMap." + n (k) + ".macro");
}

SpecData build()
{
    SpecData d;
    appendRows (d.entries);

    // Numbers the rows in catalogue order. For a repeated path, emplace keeps the first row
    // position, but every row still gets its own index.
    for (std::size_t i = 0; i < d.entries.size(); ++i)
    {
        auto& row = d.entries[i];
        d.pathMap.emplace (row.path, static_cast<int> (i));
        // E.g. name gets string slot 0 and voice.mode gets value index 0; macros.0 gets a value
        // index, and the macroNames.0 row after it gets string slot 1.
        row.index = row.kind == String ? d.stringCount++ : d.numCount++;
    }

    fillIdx (d);
    return d;
}

const SpecData& data()
{
    // Initialized on the first call from any thread; later calls only read it.
    static const SpecData kData = build();
    return kData;
}

// Nearest whole number, halves rounded upward (2.5 -> 3, -2.5 -> -2).
double roundHalfUp (double x)
{
    // Takes the ceiling and steps down one only when x lies more than half below it: for 2.4, c =
    // 3 and 2.4 < 2.5, giving 2.
    const double c = std::ceil (x);
    return x < c - 0.5 ? c - 1.0 : c;
}

} // namespace

const std::vector<SpecEntry>& spec()
{
    return data().entries;
}

int specIndex (std::string_view path)
{
    const auto& map = data().pathMap;
    const auto it = map.find (path);
    return it == map.end() ? -1 : it->second;
}

int numCount()
{
    return data().numCount;
}

const Idx& idx()
{
    return data().idx;
}

double coerce (const SpecEntry& row, double x)
{
    // The Bool test comes before the finiteness check, so NaN and 0.5 both give 0 rather than the
    // default.
    if (row.kind == Bool)
        return x == 1.0 ? 1.0 : 0.0;

    // E.g. NaN on an operator ratio (0.0625..32, default 1) becomes 1.
    if (! std::isfinite (x))
        x = row.def;
    // E.g. on transpose, 3.5 rounds to 4, and 60 is then clamped to 48.
    if (row.kind == Int)
        x = roundHalfUp (x);

    x = std::min (row.max, std::max (row.min, x));
    // -0.0 would be written as "0" and read back as +0.0; keep one zero so stored patches round-trip exactly.
    return x == 0.0 ? 0.0 : x;
}

// Counts UTF-16 units from each UTF-8 lead byte. One-, two- and three-byte sequences count 1; any
// other lead byte is taken as a four-byte sequence counting 2. Stops before the sequence that
// would pass 64, so 63 ASCII characters followed by a four-byte character keep only the 63. A
// sequence cut short by the end of s is copied as far as it goes. The row argument is not used.
std::string coerceString (const SpecEntry&, std::string_view s)
{
    constexpr int kMaxUnits = 64;

    std::string result;
    int units = 0;
    std::size_t pos = 0;
    while (pos < s.size())
    {
        const auto lead = static_cast<unsigned char> (s[pos]);
        std::size_t length = 4;
        int weight = 2;
        if (lead < 0x80)
            length = 1, weight = 1;
        else if ((lead & 0xE0) == 0xC0)
            length = 2, weight = 1;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, weight = 1;

        units += weight;
        if (units > kMaxUnits)
            break;

        length = std::min (length, s.size() - pos);
        result.append (s.substr (pos, length));
        pos += length;
    }
    return result;
}

// Looks up the row position, then writes at the row's value index rather than at the position.
bool setPath (Patch& patch, std::string_view path, double x)
{
    const int row = specIndex (path);
    if (row < 0)
        return false;

    const auto& entry = spec()[static_cast<std::size_t> (row)];
    if (entry.kind == String || entry.index >= static_cast<int> (patch.values.size()))
        return false;

    patch.values[static_cast<std::size_t> (entry.index)] = coerce (entry, x);
    return true;
}

double snapRatio (double x)
{
    constexpr double kMin = 0.0625;
    constexpr double kMax = 32.0;

    // Checked before clamping, because std::clamp would return NaN unchanged.
    if (std::isnan (x))
        return 1.0; // the ratio's default, as coerce would substitute
    x = std::clamp (x, kMin, kMax);

    // Tries denominators 1 to 4 and keeps the candidate nearest in log distance. A later d wins
    // only when it is closer by more than 1e-12, so ties keep the smaller denominator. E.g. x =
    // 1.4 gives 1/1 (0.336), 3/2 (0.069), 4/3 (0.049) and 6/4 (0.069), so the result is 4/3. The
    // numerator is at least 1, so no result is below 1/4.
    double best = 0.0;
    double bestDistance = 0.0;
    for (int d = 1; d <= 4; ++d)
    {
        const double candidate = std::max (roundHalfUp (x * d), 1.0) / d;
        const double distance = std::abs (std::log (candidate / x));
        if (d == 1 || distance < bestDistance - 1e-12)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return std::clamp (best, kMin, kMax);
}

} // namespace nyvel::fm
