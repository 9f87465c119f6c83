/*
 * Checks the JSON form of a Patch in both directions: toJson must write a fixed key order and
 * number layout, and fromJson must either fail with a message and leave the target untouched, or
 * succeed with every numeric value obeying its catalogue row. The helpers look values up by dotted
 * path and compare doubles by bit pattern. RandomPatches supplies seeded, already normalised
 * patches with awkward values and names for the round-trip and fuzzing cases.
 */
#include "patch/PatchJson.h"

#include "patch/ParamSpec.h"
#include "json/Json.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace nyvel::fm
{
namespace
{

// specIndex gives the catalogue row and that row's index gives the slot in values; both lookups
// use at, so an out-of-range index throws std::out_of_range instead of reading past the end.
double valueAt (const Patch& p, const std::string& path)
{
    return p.values.at (static_cast<std::size_t> (spec().at (static_cast<std::size_t> (specIndex (path))).index));
}

// A parse failure is only a non-fatal expectation carrying the text and the error message, so the
// caller still gets a patch back and its own checks still run.
Patch read (const std::string& text)
{
    Patch p;
    std::string error;
    EXPECT_TRUE (fromJson (text, p, &error)) << text << ": " << error;
    return p;
}

// Every numeric value obeys its row, as after normalize.
void expectNormalised (const Patch& p)
{
    ASSERT_EQ (p.values.size(), static_cast<std::size_t> (numCount()));
    for (const auto& row : spec())
    {
        if (row.kind == String)
            continue;
        const double v = p.values[static_cast<std::size_t> (row.index)];
        // Comparing bit patterns rather than doubles catches a sign change on zero, which ==
        // ignores, and a NaN, which == never matches; a normalised value must come back from
        // coerce unchanged.
        ASSERT_EQ (std::bit_cast<std::uint64_t> (v), std::bit_cast<std::uint64_t> (coerce (row, v))) << row.path;
    }
}

void expectSameBits (const Patch& a, const Patch& b)
{
    ASSERT_EQ (a.values.size(), b.values.size());
    for (const auto& row : spec())
    {
        // String rows are skipped because their index counts a separate sequence and does not
        // address values; callers compare names themselves.
        if (row.kind == String)
            continue;
        const auto i = static_cast<std::size_t> (row.index);
        ASSERT_EQ (std::bit_cast<std::uint64_t> (a.values[i]), std::bit_cast<std::uint64_t> (b.values[i]))
            << row.path << ": " << a.values[i] << " vs " << b.values[i];
    }
}

// Each next() starts from the defaults, adds random names and edge-biased numeric values, then
// runs normalize, so every patch it returns already obeys its rows.
class RandomPatches
{
public:
    explicit RandomPatches (std::uint32_t seed) : rng (seed) {}

    Patch next()
    {
        Patch p = defaultPatch();
        p.name = text (70);
        for (auto& n : p.macroNames)
            n = text (20);
        for (const auto& row : spec())
            if (row.kind != String)
                p.values[static_cast<std::size_t> (row.index)] = value (row);
        normalize (p);
        return p;
    }

    std::mt19937& engine() { return rng; }

private:
    double value (const SpecEntry& row)
    {
        // pick(8) returns 0 to 7, so cases 6 and 7 both reach the default branch, which draws from
        // one unit beyond each bound and often lands out of range for normalize to clamp. The
        // other cases give the bounds, the default, the smallest subnormal, the double just below
        // max, and a tiny in-range value with many significant digits.
        switch (pick (8))
        {
            case 0: return row.min;
            case 1: return row.max;
            case 2: return row.def;
            case 3: return std::numeric_limits<double>::denorm_min();
            case 4: return std::nextafter (row.max, row.min);
            case 5: return std::uniform_real_distribution<double> (row.min, row.max) (rng) * 1e-9;
            default: return std::uniform_real_distribution<double> (row.min - 1.0, row.max + 1.0) (rng);
        }
    }

    // Names mixing ASCII, quotes, escapes, control bytes and multi-byte sequences.
    std::string text (int maxPieces)
    {
        static const char* const kPieces[] { "a", "Z", " ", "\"", "\\", "/", "\n", "\x01", "\x7f",
                                             "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "9" };
        std::string s;
        // pick(maxPieces) yields 0 to maxPieces - 1 pieces, so a name may be empty; with maxPieces
        // 70 it can hold 69 pieces of one to four bytes each, more than the 64 units a read name
        // keeps.
        const int pieces = pick (maxPieces);
        for (int i = 0; i < pieces; ++i)
            s += kPieces[pick (static_cast<int> (std::size (kPieces)))];
        return s;
    }

    // Uniform in [0, n - 1]; n must be at least 1, since the distribution's lower bound may not
    // exceed its upper bound.
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    std::mt19937 rng;
};

// Pins the exact length, the opening keys and numbers, one macro name fragment and the closing
// bytes. Whole numbers print without a fraction (maxVoices 12), Bool rows print as true or false,
// and routing.a.m holds 0.45 only at positions 4, 9 and 14.
TEST (PatchJsonWrite, DefaultPatchHasItsKnownForm)
{
    const std::string text = toJson (defaultPatch());
    EXPECT_EQ (text.size(), 5401u);
    const std::string head =
        R"({"name":"Init","voice":{"mode":0,"maxVoices":12,"glide":0,"slideTime":0.06,"transpose":0,"tune":0,)"
        R"("bendRange":2,"accent":0.35,"unison":{"voices":1,"detune":12,"spread":0.6,"phaseRand":true},)"
        R"("chord":{"type":0,"inversion":0,"strum":0},"humanize":{"detune":0,"drift":0}},"routing":{"index":1,)"
        R"("morph":0,"morphOn":false,"a":{"m":[0,0,0,0,0.45,0,0,0,0,0.45,0,0,0,0,0.45,0],"mix":[1,0,0,0]},)";
    EXPECT_EQ (text.substr (0, head.size()), head);
    EXPECT_NE (text.find (R"("macroNames":["Macro 1","Macro 2",)"), std::string::npos);
    EXPECT_EQ (text.substr (text.size() - 40), R"({"macro":0,"dest":0,"op":-1,"depth":0}]})");
}

TEST (PatchJsonWrite, TopLevelKeysFollowCatalogueOrder)
{
    json::Value root;
    ASSERT_TRUE (json::parse (toJson (defaultPatch()), root));
    const char* const keys[] { "name", "voice", "routing", "ops", "pitchEnv", "lfo1", "lfo2", "modEnv1",
                               "modEnv2", "filter", "character", "matrix", "macros", "macroNames", "macroMap" };
    ASSERT_EQ (root.members.size(), std::size (keys));
    for (std::size_t i = 0; i < std::size (keys); ++i)
        EXPECT_EQ (root.members[i].first, keys[i]);

    // ops, matrix and macroMap are arrays of 4, 16 and 32 entries, and each routing matrix is a
    // 16-element array.
    EXPECT_EQ (root.get ("ops")->items.size(), 4u);
    EXPECT_EQ (root.get ("matrix")->items.size(), 16u);
    EXPECT_EQ (root.get ("macroMap")->items.size(), 32u);
    EXPECT_EQ (root.get ("routing")->get ("b")->get ("m")->items.size(), 16u);
    EXPECT_EQ (root.get ("character")->get ("drift")->get ("amount")->type, json::Value::Number);
}

TEST (PatchJsonRoundTrip, DefaultPatch)
{
    const Patch p = defaultPatch();
    const Patch q = read (toJson (p));
    expectSameBits (p, q);
    EXPECT_EQ (q.name, p.name);
    EXPECT_EQ (q.macroNames, p.macroNames);
}

TEST (PatchJsonRoundTrip, RandomNormalisedPatchesAreBitExact)
{
    RandomPatches gen (20240611u);
    // spec().front() is the name row, used to predict how the reader shortens an over-long random
    // name.
    const auto& nameRow = spec().front();
    for (int i = 0; i < 300; ++i)
    {
        SCOPED_TRACE (i);
        const Patch p = gen.next();
        const std::string text = toJson (p);
        const Patch q = read (text);
        expectSameBits (p, q);
        EXPECT_EQ (q.name, coerceString (nameRow, p.name));
        EXPECT_EQ (q.macroNames, p.macroNames);
        // Exact re-serialisation is required only when the name came back unshortened, since a
        // shortened name changes the text.
        if (q.name == p.name)
        {
            EXPECT_EQ (toJson (q), text);
        }
    }
}

// Each malformed text must fail with its exact message while the name and the value set beforehand
// survive, so a failed read never half-writes the target. The final call shows the error argument
// may be omitted.
TEST (PatchJsonRead, SyntaxErrorsLeaveThePatchAlone)
{
    Patch p = defaultPatch();
    p.name = "Keep";
    p.values[3] = 1.5;

    const std::pair<const char*, const char*> cases[] {
        { "bad", "bad value" },
        { "", "unexpected end" },
        { R"({"name":"x")", "expected , or }" },
        { R"({"name":"x)", "unterminated string" },
        { R"({"name":"x"} 1)", "trailing characters" },
    };
    for (const auto& [text, message] : cases)
    {
        std::string error;
        EXPECT_FALSE (fromJson (text, p, &error)) << text;
        EXPECT_EQ (error, message) << text;
        EXPECT_EQ (p.name, "Keep");
        EXPECT_EQ (p.values[3], 1.5);
    }
    EXPECT_FALSE (fromJson ("bad", p));
}

// Even "{}" and non-object roots succeed and replace the incoming name "Old" with the defaults:
// the reader starts from defaults instead of merging into the target.
TEST (PatchJsonRead, NonObjectRootsGiveTheDefaultPatch)
{
    const Patch d = defaultPatch();
    for (const char* text : { "[1,2]", "5", "null", "\"name\"", "{}", "[{\"name\":\"x\"}]" })
    {
        Patch p;
        p.name = "Old";
        ASSERT_TRUE (fromJson (text, p)) << text;
        EXPECT_EQ (p.name, "Init") << text;
        EXPECT_EQ (p.values, d.values) << text;
        EXPECT_EQ (p.macroNames, d.macroNames) << text;
    }
}

struct LeafCase
{
    const char* json;
    const char* path;
    double expected;
};

const LeafCase kLeafCases[] {
    { R"({"voice":{"maxVoices":null}})", "voice.maxVoices", 1 },
    { R"({"voice":{"slideTime":"abc"}})", "voice.slideTime", 0.06 },
    { R"({"voice":{"bendRange":[1]}})", "voice.bendRange", 2 },
    { R"({"voice":{"bendRange":{"v":1}}})", "voice.bendRange", 2 },
    { R"({"voice":{"unison":{"detune":"  "}}})", "voice.unison.detune", 0 },
    { R"({"voice":{"chord":{"type":13.7}}})", "voice.chord.type", 13 },
    { R"({"voice":{"transpose":"-2.5"}})", "voice.transpose", -2 },
    { R"({"filter":{"cutoff":"1e3"}})", "filter.cutoff", 1000 },
    { R"({"filter":{"cutoff":" 1e3\t\r\n"}})", "filter.cutoff", 1000 },
    { R"({"filter":{"cutoff":"12x"}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":"1 2"}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":1e999}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":-1e999}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":"1e999"}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":NaN}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":Infinity}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":"nan"}})", "filter.cutoff", 6000 },
    { R"({"filter":{"cutoff":1e300}})", "filter.cutoff", 20000 },
    { R"({"filter":{"cutoff":false}})", "filter.cutoff", 20 },
    { R"({"filter":{"reso":true}})", "filter.reso", 1 },
    { R"({"ops":{"1":{"level":0.3}}})", "ops.1.level", 0.3 },
    { R"({"ops":[{},{"level":0.3}]})", "ops.1.level", 0.3 },
    { R"({"ops":[null,{"level":0.3}]})", "ops.0.level", 1 },
    { R"({"ops":{"01":{"level":0.3}}})", "ops.1.level", 0.6 },
    { R"({"ops":[{"bank":3.5}]})", "ops.0.bank", 4 },
    { R"({"ops":[{"env":{"sustain":0.25}}]})", "ops.0.env.sustain", 0.25 },
    { R"({"routing":{"a":{"m":{"4":0.1}}}})", "routing.a.m.4", 0.1 },
    { R"({"routing":{"a":{"m":[0,0,0,0]}}})", "routing.a.m.4", 0.45 },
    { R"({"macros":{"x":1}})", "macros.0", 0 },
    { R"({"macroMap":[{"dest":"19"}]})", "macroMap.0.dest", 19 },
    { R"({"matrix":[{"op":-7}]})", "matrix.0.op", -1 },
    { R"({"voice":{"mode":2},"voice":{"glide":1}})", "voice.mode", 0 },
    { R"({"voice":{"unison":{"phaseRand":"true"}}})", "voice.unison.phaseRand", 1 },
    { R"({"voice":{"unison":{"phaseRand":"1"}}})", "voice.unison.phaseRand", 1 },
    { R"({"voice":{"unison":{"phaseRand":true}}})", "voice.unison.phaseRand", 1 },
    { R"({"voice":{"unison":{"phaseRand":1}}})", "voice.unison.phaseRand", 1 },
    { R"({"voice":{"unison":{"phaseRand":1.0}}})", "voice.unison.phaseRand", 1 },
    { R"({"voice":{"unison":{"phaseRand":"TRUE"}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":" true"}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":"yes"}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":2}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":null}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":false}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":[true]}}})", "voice.unison.phaseRand", 0 },
    { R"({"voice":{"unison":{"phaseRand":NaN}}})", "voice.unison.phaseRand", 0 },
};

// Containers accept an array or an object keyed by plain decimal positions ("01" matches nothing);
// null, missing or short entries keep defaults, unknown keys are ignored, and with a repeated
// "voice" key the first block's mode 2 is not kept. Bool rows read 1 only from true, 1, 1.0,
// "true" or "1"; anything else, NaN and null included, reads 0 rather than the default.
TEST (PatchJsonRead, LeavesAreConvertedByKind)
{
    for (const auto& c : kLeafCases)
        EXPECT_EQ (valueAt (read (c.json), c.path), c.expected) << c.json;
}

TEST (PatchJsonRead, MissingLeavesKeepDefaultsAndOthersAreRead)
{
    const Patch p = read (R"({"voice":{"glide":1.5},"lfo2":{"rate":7}})");
    Patch expected = defaultPatch();
    expected.values[static_cast<std::size_t> (idx().glide)] = 1.5;
    // lfo2.rate is reached as the second LFO block base plus the rate field offset.
    expected.values[static_cast<std::size_t> (idx().lfo[1] + LfoField::rate)] = 7;
    EXPECT_EQ (p.values, expected.values);
}

TEST (PatchJsonRead, NamesAreTextLimitedTo64Units)
{
    struct Case
    {
        std::string json;
        std::string name;
    };
    const Case cases[] {
        { R"({"name":5})", "5" },
        { R"({"name":0.1})", "0.1" },
        { R"({"name":1e21})", "1e+21" },
        { R"({"name":false})", "false" },
        { R"({"name":null})", "Init" },
        { R"({"name":[1]})", "Init" },
        { R"({"name":{"a":"b"}})", "Init" },
        { R"({"name":"\u00e9\ud83d\ude00"})", "\xC3\xA9\xF0\x9F\x98\x80" },
        { "{\"name\":\"" + std::string (70, 'x') + "\"}", std::string (64, 'x') },
        { "{\"name\":\"\xFF\xFE\x80\"}", "\xFF\xFE\x80" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.json).name, c.name) << c.json;

    const Patch p = read (R"({"macroNames":[true,null,12.5]})");
    const std::array<std::string, 8> names { "true", "Macro 2", "12.5", "Macro 4",
                                             "Macro 5", "Macro 6", "Macro 7", "Macro 8" };
    EXPECT_EQ (p.macroNames, names);
}

// Every strict prefix of a valid document, from empty up to one byte short, must fail with a
// non-empty message and leave the name untouched.
TEST (PatchJsonRobustness, EveryTruncationFailsCleanly)
{
    RandomPatches gen (7u);
    const std::string text = toJson (gen.next());
    for (std::size_t n = 0; n < text.size(); ++n)
    {
        Patch p = defaultPatch();
        p.name = "Before";
        std::string error;
        ASSERT_FALSE (fromJson (std::string_view (text).substr (0, n), p, &error)) << n;
        ASSERT_FALSE (error.empty());
        ASSERT_EQ (p.name, "Before");
    }
}

// A run of 100000 opening brackets is rejected as "too deep", while 150 nested arrays in place of
// voice are accepted, ignored as a voice value, and do not stop the later name from being read.
TEST (PatchJsonRobustness, DeepNestingIsRejectedOrIgnored)
{
    Patch p = defaultPatch();
    std::string error;
    EXPECT_FALSE (fromJson (std::string (100000, '['), p, &error));
    EXPECT_EQ (error, "too deep");

    const std::string deepField = R"({"voice":)" + std::string (150, '[') + std::string (150, ']') + R"(,"name":"n"})";
    const Patch q = read (deepField);
    EXPECT_EQ (q.name, "n");
    EXPECT_EQ (q.values, defaultPatch().values);
}

TEST (PatchJsonRobustness, CorruptedTextNeverBreaksTheInvariant)
{
    RandomPatches gen (99u);
    auto& rng = gen.engine();
    const std::string base = toJson (gen.next());
    // The bytes \xC3 and \xFF inject incomplete or invalid UTF-8; sizeof minus one below leaves
    // out the terminating NUL.
    const char kNoise[] = "{}[]\",:.-+eE0123456789 \\u\xC3\xFFtrueNaN";

    int accepted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        std::string text = base;
        // One to four edits per copy: overwrite a byte, erase one to eight bytes (erase stops at
        // the end), or insert a byte.
        const int edits = 1 + static_cast<int> (rng() % 4);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const std::size_t at = rng() % text.size();
            const char noise = kNoise[rng() % (sizeof (kNoise) - 1)];
            switch (rng() % 3)
            {
                case 0: text[at] = noise; break;
                case 1: text.erase (at, 1 + rng() % 8); break;
                default: text.insert (at, 1, noise); break;
            }
        }

        Patch p = defaultPatch();
        if (fromJson (text, p))
        {
            ++accepted;
            expectNormalised (p);
            // 64 units of up to four bytes each bound the name at 256 bytes.
            EXPECT_LE (p.name.size(), 4u * 64u);
        }
    }
    // At least one corrupted text must parse, otherwise the normalisation checks above never ran.
    EXPECT_GT (accepted, 0);
}

// In about a third of the top-level sections, one member or item is replaced by a mistyped leaf,
// or the whole section when it is a scalar or empty; the result must still be read successfully
// and come out normalised.
TEST (PatchJsonRobustness, MistypedLeavesStillGiveANormalisedPatch)
{
    RandomPatches gen (3u);
    auto& rng = gen.engine();
    const char* const kLeaves[] { "null", "true", "false", "\"\"", "\" 7 \"", "\"x\"", "[]", "{}", "[1,[2]]",
                                  "1e308", "-1e308", "1e999", "NaN", "-Infinity", "0x1p3", "-0", "\"-0\"",
                                  "4.9e-324", "123456789012345678901234567890" };

    json::Value root;
    ASSERT_TRUE (json::parse (toJson (gen.next()), root));
    for (int i = 0; i < 200; ++i)
    {
        json::Value doc = root;
        // Replace leaves of a few top-level sections.
        for (auto& [key, section] : doc.members)
        {
            if (rng() % 3 != 0)
                continue;
            json::Value leaf;
            ASSERT_TRUE (json::parse (kLeaves[rng() % std::size (kLeaves)], leaf));
            if (section.type == json::Value::Object && ! section.members.empty())
                section.members[rng() % section.members.size()].second = leaf;
            else if (section.type == json::Value::Array && ! section.items.empty())
                section.items[rng() % section.items.size()] = leaf;
            else
                section = leaf;
        }

        const Patch p = read (json::stringify (doc));
        expectNormalised (p);
    }
}

} // namespace
} // namespace nyvel::fm
