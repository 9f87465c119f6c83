/*
 * Checks the parameter catalogue and the operations built on it. spec() lists 498 rows, each with
 * a dotted path, kind, range, default and index; the 489 numeric rows number the slots of
 * Patch::values in catalogue order while the 9 string rows keep a count of their own. idx() gives
 * block base offsets that, added to the field constants, must reach the same slots as path
 * lookups. defaultPatch fills each slot with its row default, and normalize brings values to
 * numCount entries coerced by their rows.
 */
#include "patch/Patch.h"

#include "patch/ParamSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace nyvel::fm
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns -1 for an unknown path instead of indexing spec(); valueAt then casts that to a huge
// size_t, so values.at throws rather than reading a wrong slot.
int valueIndex (const std::string& path)
{
    const int row = specIndex (path);
    return row < 0 ? -1 : spec()[static_cast<std::size_t> (row)].index;
}

double valueAt (const Patch& p, const std::string& path)
{
    return p.values.at (static_cast<std::size_t> (valueIndex (path)));
}

struct RowCase
{
    // path is the dotted catalogue key; min, max and def are the row's range and default; index is
    // the slot in Patch::values.
    const char* path;
    int kind;
    double min;
    double max;
    double def;
    int index;
};

// One row from every kind of block, with the layout and defaults the stored presets depend on.
const RowCase kRowCases[] {
    { "voice.mode", Int, 0, 2, 0, 0 },
    { "voice.maxVoices", Int, 1, 40, 12, 1 },
    { "voice.glide", Real, 0, 5, 0, 2 },
    { "voice.slideTime", Real, 0.001, 2, 0.06, 3 },
    { "voice.transpose", Int, -48, 48, 0, 4 },
    { "voice.tune", Real, -100, 100, 0, 5 },
    { "voice.bendRange", Real, 0, 24, 2, 6 },
    { "voice.accent", Real, 0, 1, 0.35, 7 },
    { "voice.unison.voices", Int, 1, 3, 1, 8 },
    { "voice.unison.detune", Real, 0, 100, 12, 9 },
    { "voice.unison.spread", Real, 0, 1, 0.6, 10 },
    { "voice.unison.phaseRand", Bool, 0, 1, 1, 11 },
    { "voice.chord.type", Int, 0, 13, 0, 12 },
    { "voice.chord.inversion", Int, -3, 3, 0, 13 },
    { "voice.chord.strum", Real, 0, 0.25, 0, 14 },
    { "voice.humanize.detune", Real, 0, 50, 0, 15 },
    { "voice.humanize.drift", Real, 0, 1, 0, 16 },
    { "routing.index", Real, 0, 2, 1, 17 },
    { "routing.morph", Real, 0, 1, 0, 18 },
    { "routing.morphOn", Bool, 0, 1, 0, 19 },
    { "routing.a.m.0", Real, 0, 1, 0, 20 },
    { "routing.a.m.4", Real, 0, 1, 0.45, 24 },
    { "routing.a.m.9", Real, 0, 1, 0.45, 29 },
    { "routing.a.m.14", Real, 0, 1, 0.45, 34 },
    { "routing.a.m.15", Real, 0, 1, 0, 35 },
    { "routing.a.mix.0", Real, 0, 1, 1, 36 },
    { "routing.a.mix.3", Real, 0, 1, 0, 39 },
    { "routing.b.m.4", Real, 0, 1, 0, 44 },
    { "routing.b.mix.0", Real, 0, 1, 0, 56 },
    { "routing.b.mix.3", Real, 0, 1, 0, 59 },
    { "ops.0.bank", Int, 0, 19, 0, 60 },
    { "ops.1.bank", Int, 0, 19, 0, 94 },
    { "ops.1.wave", Real, 0, 1, 0, 95 },
    { "ops.1.warp.type", Int, 0, 9, 0, 96 },
    { "ops.1.warp.amount", Real, -1, 1, 0, 97 },
    { "ops.1.pmAfterWarp", Bool, 0, 1, 0, 98 },
    { "ops.1.mode", Int, 0, 2, 0, 99 },
    { "ops.1.ratio", Real, 0.0625, 32, 1, 100 },
    { "ops.1.ratioSnap", Bool, 0, 1, 1, 101 },
    { "ops.1.fine", Real, -100, 100, 0, 102 },
    { "ops.1.keytrack", Real, 0, 1, 1, 103 },
    { "ops.1.fixed", Bool, 0, 1, 0, 104 },
    { "ops.1.fixedHz", Real, 0.01, 20000, 440, 105 },
    { "ops.1.phaseReset", Bool, 0, 1, 1, 106 },
    { "ops.1.phase", Real, 0, 1, 0, 107 },
    { "ops.1.sync.source", Int, -1, 3, -1, 108 },
    { "ops.1.sync.mode", Int, 0, 3, 0, 109 },
    { "ops.1.level", Real, 0, 1, 0.6, 110 },
    { "ops.1.velSens", Real, 0, 1, 0.5, 111 },
    { "ops.1.keyScale", Real, -12, 12, 0, 112 },
    { "ops.1.pan", Real, -1, 1, 0, 113 },
    { "ops.0.level", Real, 0, 1, 1, 76 },
    { "ops.3.level", Real, 0, 1, 0.6, 178 },
    { "ops.1.env.delay", Real, 0, 10, 0, 114 },
    { "ops.1.env.attack", Real, 0, 30, 0.002, 115 },
    { "ops.1.env.hold", Real, 0, 10, 0, 116 },
    { "ops.1.env.decay", Real, 0, 30, 0.8, 117 },
    { "ops.1.env.sustain", Real, 0, 1, 0.7, 118 },
    { "ops.1.env.release", Real, 0, 30, 0.25, 119 },
    { "ops.1.env.l0", Real, 0, 1, 0, 120 },
    { "ops.1.env.l1", Real, 0, 1, 1, 121 },
    { "ops.1.env.l3", Real, 0, 1, 0, 122 },
    { "ops.1.env.attackCurve", Real, -8, 8, 0, 123 },
    { "ops.1.env.decayCurve", Real, -8, 8, 4, 124 },
    { "ops.1.env.releaseCurve", Real, -8, 8, 4, 125 },
    { "ops.1.env.loop", Bool, 0, 1, 0, 126 },
    { "ops.1.env.retrigger", Bool, 0, 1, 0, 127 },
    { "ops.3.env.retrigger", Bool, 0, 1, 0, 195 },
    { "pitchEnv.amount", Real, -48, 48, 0, 196 },
    { "pitchEnv.delay", Real, 0, 10, 0, 197 },
    { "pitchEnv.attack", Real, 0, 30, 0.05, 198 },
    { "pitchEnv.decay", Real, 0, 30, 0.2, 200 },
    { "pitchEnv.sustain", Real, -1, 1, 0, 201 },
    { "pitchEnv.release", Real, 0, 30, 0.1, 202 },
    { "pitchEnv.l0", Real, -1, 1, 1, 203 },
    { "pitchEnv.l1", Real, -1, 1, 0, 204 },
    { "pitchEnv.l3", Real, -1, 1, 0, 205 },
    { "pitchEnv.attackCurve", Real, -8, 8, 0, 206 },
    { "pitchEnv.decayCurve", Real, -8, 8, 3, 207 },
    { "pitchEnv.releaseCurve", Real, -8, 8, 3, 208 },
    { "pitchEnv.retrigger", Bool, 0, 1, 0, 210 },
    { "lfo1.wave", Int, 0, 6, 0, 211 },
    { "lfo1.rate", Real, 0.01, 50, 5, 212 },
    { "lfo1.sync", Bool, 0, 1, 0, 213 },
    { "lfo1.division", Int, 0, 15, 7, 214 },
    { "lfo1.delay", Real, 0, 10, 0, 215 },
    { "lfo1.fade", Real, 0, 10, 0, 216 },
    { "lfo1.keySync", Bool, 0, 1, 0, 217 },
    { "lfo1.phase", Real, 0, 1, 0, 218 },
    { "lfo1.unipolar", Bool, 0, 1, 0, 219 },
    { "lfo2.rate", Real, 0.01, 50, 0.3, 221 },
    { "lfo2.unipolar", Bool, 0, 1, 0, 228 },
    { "modEnv1.attack", Real, 0, 30, 0.002, 230 },
    { "modEnv1.decay", Real, 0, 30, 0.4, 232 },
    { "modEnv1.sustain", Real, 0, 1, 0, 233 },
    { "modEnv1.release", Real, 0, 30, 0.25, 234 },
    { "modEnv1.l1", Real, 0, 1, 1, 236 },
    { "modEnv2.decayCurve", Real, -8, 8, 4, 253 },
    { "modEnv2.retrigger", Bool, 0, 1, 0, 256 },
    { "filter.type", Int, 0, 5, 0, 257 },
    { "filter.cutoff", Real, 20, 20000, 6000, 258 },
    { "filter.reso", Real, 0, 1, 0.1, 259 },
    { "filter.keytrack", Real, 0, 1, 0, 260 },
    { "filter.envAmount", Real, -6, 6, 0, 261 },
    { "filter.drive", Real, 0, 1, 0, 262 },
    { "character.era", Real, 0, 1, 0, 263 },
    { "character.tilt", Real, -1, 1, 0, 264 },
    { "character.volume", Real, 0, 2, 1, 265 },
    { "character.pan", Real, -1, 1, 0, 266 },
    { "character.hq", Bool, 0, 1, 0, 267 },
    { "character.chorus.mix", Real, 0, 1, 0, 268 },
    { "character.chorus.rate", Real, 0.02, 5, 0.5, 269 },
    { "character.chorus.depth", Real, 0, 1, 0.5, 270 },
    { "character.chorus.spread", Real, 0, 1, 0.7, 271 },
    { "character.drift.amount", Real, 0, 1, 0, 272 },
    { "matrix.0.source", Int, 0, 25, 0, 273 },
    { "matrix.0.via", Int, 0, 25, 0, 274 },
    { "matrix.0.dest", Int, 0, 19, 0, 275 },
    { "matrix.0.op", Int, -1, 3, -1, 276 },
    { "matrix.0.depth", Real, -1, 1, 0, 277 },
    { "matrix.15.depth", Real, -1, 1, 0, 352 },
    { "macros.0", Real, 0, 1, 0, 353 },
    { "macros.7", Real, 0, 1, 0, 360 },
    { "macroMap.0.macro", Int, 0, 8, 0, 361 },
    { "macroMap.0.dest", Int, 0, 19, 0, 362 },
    { "macroMap.0.op", Int, -1, 3, -1, 363 },
    { "macroMap.0.depth", Real, -1, 1, 0, 364 },
    { "macroMap.31.depth", Real, -1, 1, 0, 488 },
};

// Doubles are compared with ==, so ranges and defaults must match exactly. The op rows show the
// per-op stride: ops.0.bank is 60 and ops.1.bank is 94, so ops.3.level is 60 + 3 * 34 + 16 = 178.
TEST (PatchCatalogue, RowsHaveTheirKindRangeDefaultAndIndex)
{
    for (const auto& c : kRowCases)
    {
        SCOPED_TRACE (c.path);
        const int row = specIndex (c.path);
        ASSERT_GE (row, 0);
        const auto& e = spec()[static_cast<std::size_t> (row)];
        EXPECT_EQ (e.kind, c.kind);
        EXPECT_EQ (e.min, c.min);
        EXPECT_EQ (e.max, c.max);
        EXPECT_EQ (e.def, c.def);
        EXPECT_EQ (e.index, c.index);
    }
}

// Numeric rows must take indices 0, 1, 2 and so on in row order and string rows a separate 0, 1, 2
// sequence, so numeric indices cover values with no gaps; paths must be unique, ranges ordered,
// numeric defaults inside their range, and only string rows may carry text.
TEST (PatchCatalogue, CountsAndOrdering)
{
    const auto& rows = spec();
    ASSERT_EQ (rows.size(), 498u);
    EXPECT_EQ (numCount(), 489);

    std::set<std::string> paths;
    int nextNumeric = 0;
    int nextString = 0;
    for (const auto& row : rows)
    {
        EXPECT_TRUE (paths.insert (row.path).second) << "duplicate path " << row.path;
        EXPECT_EQ (row.index, row.kind == String ? nextString++ : nextNumeric++) << row.path;
        EXPECT_LE (row.min, row.max) << row.path;
        if (row.kind != String)
        {
            EXPECT_GE (row.def, row.min) << row.path;
            EXPECT_LE (row.def, row.max) << row.path;
            EXPECT_TRUE (row.text.empty()) << row.path;
        }
    }
    EXPECT_EQ (nextNumeric, 489);
    EXPECT_EQ (nextString, 9);
}

// Each macro name row sits directly after its macro value row, with string index k + 1 because the
// name row holds string index 0.
TEST (PatchCatalogue, StringRowsAreInterleavedWithMacros)
{
    const auto& rows = spec();
    EXPECT_EQ (rows[0].path, "name");
    EXPECT_EQ (rows[0].text, "Init");
    for (int k = 0; k < 8; ++k)
    {
        const int macroRow = specIndex ("macros." + std::to_string (k));
        const auto& nameRow = rows[static_cast<std::size_t> (macroRow + 1)];
        EXPECT_EQ (nameRow.path, "macroNames." + std::to_string (k));
        EXPECT_EQ (nameRow.kind, String);
        EXPECT_EQ (nameRow.text, "Macro " + std::to_string (k + 1));
        EXPECT_EQ (nameRow.index, k + 1);
    }
}

// The twenty voice and routing scalars take slots 0 to 19, the routing matrices start at 20 and 40
// with their mixes at 36 and 56, and strided blocks advance by their field count: 34 per op, 5 per
// matrix slot, 4 per macroMap slot, so macroMap[31] is 361 + 4 * 31 = 485.
TEST (PatchIdx, HoldsTheListedValueIndices)
{
    const Idx& x = idx();
    const int scalars[] { x.voiceMode, x.maxVoices, x.glide, x.slideTime, x.transpose, x.tune,
                          x.bendRange, x.accent, x.unisonVoices, x.unisonDetune, x.unisonSpread,
                          x.unisonPhaseRand, x.chordType, x.chordInversion, x.chordStrum,
                          x.humanizeDetune, x.humanizeDrift, x.routingIndex, x.routingMorph,
                          x.routingMorphOn };
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (scalars[i], i);

    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (x.routingAM[k], 20 + k);
        EXPECT_EQ (x.routingBM[k], 40 + k);
        EXPECT_EQ (x.matrix[k], 273 + 5 * k);
    }
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (x.routingAMix[k], 36 + k);
        EXPECT_EQ (x.routingBMix[k], 56 + k);
        EXPECT_EQ (x.op[k], 60 + 34 * k);
    }
    EXPECT_EQ (x.pitchEnvAmount, 196);
    EXPECT_EQ (x.pitchEnv, 197);
    EXPECT_EQ (x.lfo[0], 211);
    EXPECT_EQ (x.lfo[1], 220);
    EXPECT_EQ (x.modEnv[0], 229);
    EXPECT_EQ (x.modEnv[1], 243);

    const int filterAndCharacter[] { x.filterType, x.filterCutoff, x.filterReso, x.filterKeytrack,
                                     x.filterEnvAmount, x.filterDrive, x.era, x.tilt, x.volume, x.pan,
                                     x.hq, x.chorusMix, x.chorusRate, x.chorusDepth, x.chorusSpread,
                                     x.driftAmount };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (filterAndCharacter[i], 257 + i);

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (x.macros[k], 353 + k);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (x.macroMap[k], 361 + 4 * k);
}

// Base plus field offset must reach the same slot as the dotted path, including envelopes inside
// an op, where the op base, OpField::env and the EnvField offset add up.
TEST (PatchIdx, BlockOffsetsReachTheNamedFields)
{
    const Idx& x = idx();
    for (int k = 0; k < 4; ++k)
    {
        const std::string op = "ops." + std::to_string (k);
        EXPECT_EQ (x.op[k] + OpField::ratio, valueIndex (op + ".ratio"));
        EXPECT_EQ (x.op[k] + OpField::pan, valueIndex (op + ".pan"));
        EXPECT_EQ (x.op[k] + OpField::env + EnvField::decay, valueIndex (op + ".env.decay"));
        EXPECT_EQ (x.op[k] + OpField::env + EnvField::retrigger, valueIndex (op + ".env.retrigger"));
    }
    EXPECT_EQ (OpField::count, 34);
    EXPECT_EQ (x.pitchEnv + EnvField::l3, valueIndex ("pitchEnv.l3"));
    EXPECT_EQ (x.lfo[1] + LfoField::unipolar, valueIndex ("lfo2.unipolar"));
    EXPECT_EQ (x.modEnv[1] + EnvField::releaseCurve, valueIndex ("modEnv2.releaseCurve"));
    EXPECT_EQ (x.matrix[15] + MatrixField::depth, valueIndex ("matrix.15.depth"));
    EXPECT_EQ (x.macroMap[31] + MacroMapField::op, valueIndex ("macroMap.31.op"));
}

TEST (DefaultPatch, HoldsEveryDefault)
{
    const Patch p = defaultPatch();
    ASSERT_EQ (p.values.size(), 489u);
    EXPECT_EQ (p.name, "Init");
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (p.macroNames[static_cast<std::size_t> (k)], "Macro " + std::to_string (k + 1));

    for (const auto& c : kRowCases)
        EXPECT_EQ (valueAt (p, c.path), c.def) << c.path;

    const Idx& x = idx();
    // Every matrix op, macroMap op and op syncSource defaults to -1, and exactly three of the
    // sixteen routing a matrix entries are nonzero.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (p.values[static_cast<std::size_t> (x.matrix[k] + MatrixField::op)], -1.0);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (p.values[static_cast<std::size_t> (x.macroMap[k] + MacroMapField::op)], -1.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (p.values[static_cast<std::size_t> (x.op[k] + OpField::syncSource)], -1.0);

    int routingOn = 0;
    for (int k = 0; k < 16; ++k)
        routingOn += p.values[static_cast<std::size_t> (x.routingAM[k])] != 0.0;
    EXPECT_EQ (routingOn, 3);
}

// With no values the result is what clamping 0.0 into each row gives: min when min is above 0, max
// when max is below 0, else 0. Zero is finite, so it is clamped rather than replaced by the
// default; maxVoices becomes 1, not 12.
TEST (Normalize, EmptyValuesBecomeZeroClampedIntoRange)
{
    Patch p;
    normalize (p);
    ASSERT_EQ (p.values.size(), 489u);
    for (const auto& row : spec())
    {
        if (row.kind == String)
            continue;
        const double expected = row.min > 0 ? row.min : (row.max < 0 ? row.max : 0.0);
        EXPECT_EQ (p.values[static_cast<std::size_t> (row.index)], expected) << row.path;
    }
    EXPECT_EQ (valueAt (p, "voice.maxVoices"), 1);
    EXPECT_EQ (valueAt (p, "ops.2.ratio"), 0.0625);
    EXPECT_EQ (valueAt (p, "filter.cutoff"), 20);
    EXPECT_EQ (valueAt (p, "voice.slideTime"), 0.001);
}

// Entries past numCount are removed, so 500 values with sevens as padding come back identical to
// the defaults.
TEST (Normalize, ExtraEntriesAreDropped)
{
    Patch p = defaultPatch();
    p.values.resize (500, 7.0);
    normalize (p);
    EXPECT_EQ (p.values, defaultPatch().values);
}

struct ValueCase
{
    const char* path;
    double in;
    double out;
};

// Non-finite input gives the default for Int and Real rows (cutoff 6000, division 7) but 0 for a
// Bool row, which is 1 only for exactly 1.0. Int rows round halves toward plus infinity before
// clamping: -2.5 gives -2, 2.5 gives 3, -48.5 gives -48, and 13.7 rounds to 14 and is clamped to
// 13. Real rows are only clamped, so -12.25 stays and ratio 0.01 rises to 0.0625.
const ValueCase kValueCases[] {
    { "filter.cutoff", kInf, 6000 },
    { "filter.cutoff", -kInf, 6000 },
    { "filter.cutoff", kNaN, 6000 },
    { "filter.cutoff", 1e9, 20000 },
    { "lfo1.division", kNaN, 7 },
    { "voice.unison.phaseRand", kNaN, 0 },
    { "voice.unison.phaseRand", kInf, 0 },
    { "voice.unison.phaseRand", 0.999, 0 },
    { "voice.unison.phaseRand", 2.0, 0 },
    { "voice.unison.phaseRand", 1.0, 1 },
    { "voice.chord.type", 13.7, 13 },
    { "voice.chord.inversion", -3.5, -3 },
    { "voice.chord.inversion", -2.5, -2 },
    { "voice.chord.inversion", 2.5, 3 },
    { "voice.chord.inversion", 2.49, 2 },
    { "voice.transpose", -48.5, -48 },
    { "voice.transpose", 0.5, 1 },
    { "voice.transpose", -0.4, 0 },
    { "ops.0.bank", 3.5, 4 },
    { "ops.0.ratio", 0.01, 0.0625 },
    { "ops.0.fine", -12.25, -12.25 },
};

// The same input must give the same result through normalize on a whole patch and through coerce
// on the single row.
TEST (Normalize, CoercesEachValueByItsRow)
{
    for (const auto& c : kValueCases)
    {
        SCOPED_TRACE (std::string (c.path) + " <- " + std::to_string (c.in));
        Patch p = defaultPatch();
        p.values[static_cast<std::size_t> (valueIndex (c.path))] = c.in;
        normalize (p);
        EXPECT_EQ (valueAt (p, c.path), c.out);
        const auto& row = spec()[static_cast<std::size_t> (specIndex (c.path))];
        EXPECT_EQ (coerce (row, c.in), c.out);
    }
}

// Every slot holds -0.0 and transpose -0.3, which rounds to a negative zero; afterwards no slot
// may hold a zero with its sign bit set.
TEST (Normalize, NeverLeavesNegativeZero)
{
    Patch p = defaultPatch();
    for (auto& v : p.values)
        v = -0.0;
    p.values[static_cast<std::size_t> (idx().transpose)] = -0.3;
    normalize (p);
    for (const auto& row : spec())
    {
        if (row.kind == String)
            continue;
        EXPECT_FALSE (std::signbit (p.values[static_cast<std::size_t> (row.index)])
                      && p.values[static_cast<std::size_t> (row.index)] == 0.0)
            << row.path;
    }
}

// Sines scaled by 50 spread values over about -50 to 50, so many fall outside their rows; a second
// normalize must change nothing, and the 100-character name keeps its length, so normalize does
// not shorten names.
TEST (Normalize, IsIdempotentAndLeavesStringsAlone)
{
    Patch p = defaultPatch();
    p.name = std::string (100, 'n');
    for (std::size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = std::sin (static_cast<double> (i) * 12.9898) * 50.0;
    normalize (p);
    const Patch once = p;
    normalize (p);
    EXPECT_EQ (p.values, once.values);
    EXPECT_EQ (p.name.size(), 100u);
}

} // namespace
} // namespace nyvel::fm
