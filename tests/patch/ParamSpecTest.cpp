/*
 * Tests the parameter spec. specIndex finds a row by exact path. Each row's index points into the
 * numeric values, or into separate string slots for string rows. setPath writes coerced numbers
 * only to numeric rows that fit inside the patch. coerce and coerceString apply the rules of each
 * row kind, and snapRatio picks a nearby simple ratio. idx() must be readable without heap
 * allocation.
 */
#include "patch/ParamSpec.h"

#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace nyvel::fm
{
namespace
{

const SpecEntry& row (const std::string& path)
{
    // A missing path gives -1, which casts to the largest size_t, so at() throws instead of
    // returning some other row.
    return spec().at (static_cast<std::size_t> (specIndex (path)));
}

TEST (SpecIndex, FindsExactPathsOnly)
{
    // Only exact paths match: case, a trailing space, partial paths, leading zeros and operator 4
    // all miss.
    const std::pair<const char*, int> cases[] {
        { "name", 0 },
        { "voice.mode", 1 },
        { "macroMap.31.depth", 497 },
        { "Voice.mode", -1 },
        { "ops.4.bank", -1 },
        { "", -1 },
        { "voice.mode ", -1 },
        { "voice", -1 },
        { "ops.01.bank", -1 },
        { "routing.a.m", -1 },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (specIndex (path), expected) << '"' << path << '"';
}

TEST (SpecIndex, RowsCarryValueIndicesAndStringSlots)
{
    // Row number and value index differ: voice.mode is row 1 but value 0, and macroMap.31.depth is
    // row 497 but value 488. String rows count their own slots from 0.
    const std::pair<const char*, int> cases[] {
        { "voice.mode", 0 },
        { "ops.1.bank", 94 },
        { "macros.0", 353 },
        { "macroMap.31.depth", 488 },
        { "name", 0 },
        { "macroNames.0", 1 },
        { "macroNames.7", 8 },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (row (path).index, expected) << path;
}

TEST (SetPath, WritesCoercedValuesToNumericRowsOnly)
{
    Patch p = defaultPatch();
    const Patch original = p;

    // String rows and unknown paths return false and leave both values and macro names untouched.
    EXPECT_FALSE (setPath (p, "macroNames.0", 1.0));
    EXPECT_FALSE (setPath (p, "name", 1.0));
    EXPECT_FALSE (setPath (p, "ops.4.bank", 1.0));
    EXPECT_EQ (p.values, original.values);
    EXPECT_EQ (p.macroNames, original.macroNames);

    // The written value is coerced first: ratio 100 is stored as 32, phaseRand 0.5 as 0, and a
    // matrix dest of 7.6 as 8.
    EXPECT_TRUE (setPath (p, "ops.0.ratio", 100));
    EXPECT_EQ (p.values[static_cast<std::size_t> (idx().op[0] + OpField::ratio)], 32.0);

    EXPECT_TRUE (setPath (p, "voice.unison.phaseRand", 0.5));
    EXPECT_EQ (p.values[static_cast<std::size_t> (idx().unisonPhaseRand)], 0.0);

    EXPECT_TRUE (setPath (p, "matrix.3.dest", 7.6));
    EXPECT_EQ (p.values[static_cast<std::size_t> (idx().matrix[3] + MatrixField::dest)], 8.0);
}

TEST (SetPath, RefusesPatchesTooShortForTheRow)
{
    Patch p;
    p.values.assign (10, 0.0);
    // Value 488 lies beyond 10 entries, so setPath refuses and the vector is not grown.
    // voice.maxVoices at value 1 fits, and 100 is clamped to 40.
    EXPECT_FALSE (setPath (p, "macroMap.31.depth", 0.5));
    EXPECT_EQ (p.values.size(), 10u);
    EXPECT_TRUE (setPath (p, "voice.maxVoices", 100));
    EXPECT_EQ (p.values[1], 40.0);
}

TEST (Coerce, AppliesKindRules)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* path;
        double in;
        double out;
    };
    // Ratios below range go to 0.0625. Transpose halves go upward: -47.5 becomes -47 and 47.5
    // becomes 48, and -48.5 lands on -48. NaN takes a per-row value (7, 5, 0.3). A bool row
    // accepts only exactly 1.0, and a string row yields 0.
    const Case cases[] {
        { "ops.0.ratio", 0.01, 0.0625 },
        { "voice.transpose", -48.5, -48 },
        { "voice.transpose", -47.5, -47 },
        { "voice.transpose", 47.5, 48 },
        { "lfo1.division", nan, 7 },
        { "lfo1.rate", nan, 5 },
        { "lfo2.rate", nan, 0.3 },
        { "lfo1.sync", 1.0, 1 },
        { "lfo1.sync", 1.0000000000000002, 0 },
        { "lfo1.sync", -1.0, 0 },
        { "voice.tune", -0.0, 0 },
        { "name", 5.0, 0 },
    };
    for (const auto& c : cases)
    {
        const double out = coerce (row (c.path), c.in);
        EXPECT_EQ (out, c.out) << c.path << " <- " << c.in;
        // No result may be a negative zero, including the one from -0.0.
        EXPECT_FALSE (std::signbit (out) && out == 0.0) << c.path;
    }
}

TEST (CoerceString, CountsUtf16UnitsWithoutSplittingSequences)
{
    const auto& nameRow = row ("name");
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string euro = "\xE2\x82\xAC";
    auto repeat = [] (const std::string& s, int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };

    struct Case
    {
        std::string in;
        std::string out;
    };
    // The name holds 64 UTF-16 units. A 4-byte sequence weighs 2, so 32 emoji fit, and a 3-byte
    // one weighs 1, so 64 euro signs fit. A sequence that does not fit is dropped whole: 63 a's
    // plus an emoji would need 65 units.
    const Case cases[] {
        { std::string (64, 'a'), std::string (64, 'a') },
        { std::string (65, 'a'), std::string (64, 'a') },
        { repeat (emoji, 40), repeat (emoji, 32) },
        { repeat (euro, 64), repeat (euro, 64) },
        { repeat (euro, 70), repeat (euro, 64) },
        { std::string (63, 'a') + emoji, std::string (63, 'a') },
        { std::string (62, 'a') + emoji + "b", std::string (62, 'a') + emoji },
        { "", "" },
        // A truncated sequence at the end is kept as far as it goes.
        { "ab\xF0\x9F", "ab\xF0\x9F" },
        // A stray continuation byte weighs 2 and swallows what follows it, up to 4 bytes.
        { "\x80xyzw", "\x80xyzw" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (coerceString (nameRow, c.in), c.out) << c.in.size() << " bytes";

    // 200 stray bytes form 50 four-byte groups of weight 2: only 32 groups fit.
    EXPECT_EQ (coerceString (nameRow, repeat ("\x80", 200)).size(), 128u);
}

TEST (SnapRatio, PicksNearestSimpleRatioInLogFrequency)
{
    // Out-of-range inputs, including negatives, give 0.25 from below. Large values and infinity
    // give 32, and NaN gives 1.
    const std::pair<double, double> cases[] {
        { 1.0, 1.0 },
        { 1.45, 1.5 },
        { 1.3, 4.0 / 3.0 },
        { 1.2, 1.25 },
        { 2.9, 3.0 },
        // Arithmetically nearer to 5/4, but nearer to 4/3 in log-frequency.
        { 1.2911, 4.0 / 3.0 },
        // Every denominator rounds 1.124 to 1; 5/4 is never a candidate.
        { 1.124, 1.0 },
        { 0.2, 0.25 },
        { 0.01, 0.25 },
        { 100.0, 32.0 },
        { 32.0, 32.0 },
        { 0.0625, 0.25 },
        { -5.0, 0.25 },
        { std::numeric_limits<double>::infinity(), 32.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0 },
    };
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ (snapRatio (in), out) << in;
}

TEST (SnapRatio, ResultIsASimpleRatioInRangeAndRisesWithTheInput)
{
    double previous = 0.0;
    // A walk from 0.05 to 40 in steps of 0.07 %. The result must never fall, must stay within
    // [0.0625, 32], and must be n/d with d from 1 to 4.
    for (double x = 0.05; x < 40.0; x *= 1.0007)
    {
        const double s = snapRatio (x);
        ASSERT_GE (s, previous) << x;
        previous = s;
        ASSERT_GE (s, 0.0625);
        ASSERT_LE (s, 32.0);
        bool simple = false;
        for (int d = 1; d <= 4; ++d)
            simple = simple || std::abs (s * d - std::round (s * d)) < 1e-9;
        EXPECT_TRUE (simple) << x << " -> " << s;
    }
}

TEST (ParamSpecIdx, IsReadWithoutAllocating)
{
    // This first call runs before the trap, so only repeated reads are measured.
    idx();
    nyvel::test::AllocationTrap trap;
    int sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += idx().op[i & 3] + numCount();
    EXPECT_GT (sum, 0);
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::fm
