/*
 * Tests readNumber against the C library's strtod. For every text both must consume the same
 * number of characters and give the same bits; a NaN only needs to be a NaN. Inputs are crafted
 * edge forms, random text from a number-like alphabet, long and extreme decimals, short decimals,
 * and hexadecimals. The last test switches to a decimal-comma locale and checks that parse,
 * stringify and jsNumber keep the point.
 */
#include "json/Json.h"
#include "json/NumberReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace nyvel::json
{
namespace
{

// The C library's reading in the "C" locale is the reference for what a number is.
void expectMatchesStrtod (const std::string& text)
{
    // strtod's end pointer says how many characters form a number, including leading whitespace,
    // hexadecimal, inf and nan forms; zero means none.
    char* strtodEnd = nullptr;
    const double expected = std::strtod (text.c_str(), &strtodEnd);
    const auto expectedLength = strtodEnd - text.c_str();

    // A sentinel shows whether readNumber wrote the output when it read nothing.
    double actual = -12345.0;
    const char* end = readNumber (text.data(), text.data() + text.size(), actual);

    // A wrong length makes the value comparison meaningless, so it is fatal.
    ASSERT_EQ (end - text.data(), expectedLength) << "text: \"" << text << "\"";
    if (expectedLength == 0)
    {
        EXPECT_EQ (actual, -12345.0) << "nothing read must leave the output alone: \"" << text << "\"";
        return;
    }

    // NaN bits are not compared, since texts like nan(abc) may carry different payloads.
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (actual)) << text;
        return;
    }

    // Comparing bits also separates -0 from +0, which compare equal as doubles.
    std::uint64_t expectedBits = 0, actualBits = 0;
    std::memcpy (&expectedBits, &expected, sizeof (double));
    std::memcpy (&actualBits, &actual, sizeof (double));
    EXPECT_EQ (actualBits, expectedBits) << "text: \"" << text << "\" expected " << expected << " got " << actual;
}

TEST (JsonNumberReader, MatchesStrtodOnCraftedForms)
{
    // Cases cover signs and points with no digits, overflow to infinity, underflow around half the
    // smallest subnormal, huge exponents on zero, hexadecimal forms with and without p, inf and
    // nan spellings, and text that stops mid-way such as "1,5".
    const char* cases[] = {
        "", " ", "\v", "+", "-", ".", "+.", "-.e1", "e5", "0", "-0", "+0", "00012", "1.", ".1", "1.e2", "1e", "1e+",
        "1e-", "1E5x", "1e+308", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "1e309", "1e-307", "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "1e-324", "1e-400", "0e999999", "0.0000e-99999", "1e99999999999999999999999",
        "1e-99999999999999999999999", "0.000000000000000000000000000000001e340",
        "100000000000000000000000000000000000000000e-350", "9007199254740993",
        "0x", "0X", "0x.", "0xg", "0x-1", "0x+1", "0x.p1", "0x.-1", "--5", "+-5", "-+5", "- 5", "0x1", "0x1p", "0x1p+", "0x1P-1074", "0x1p-1075", "0x1p-1076", "0x1.8p-1074",
        "0x1p1023", "0x1p1024", "0x1.fffffffffffffp1023", "0x1.fffffffffffff8p1023", "0x1.fffffffffffff7ffp1023",
        "0x.1", "0x1.", "-0x10", "+0x10", "0x0p99999", "0x00000000000000000000000001p-1100",
        "inf", "INF", "iNfInItY", "infinit", "infinityx", "-inf", "+inf", "in", "nan", "NAN", "-nan", "nan()",
        "nan(abc_123)", "nan(abc", "nan(a b)", "na", "\t\n\v\f\r 5", " -.5e-3 ", "1,5",
    };

    for (const char* text : cases)
        expectMatchesStrtod (text);
}

TEST (JsonNumberReader, MatchesStrtodOnRandomNumberLikeText)
{
    // Digits 0, 1 and 9 appear twice to weight them; sizeof - 1 leaves out the terminating NUL.
    // Lengths run from 0 to 23.
    static constexpr char kAlphabet[] = "0123456789000111999..eE+-xXpPaAfFinINtyYn()_ \v";
    // Fixed seeds make any failing text reproducible.
    std::mt19937 random (20240611);

    for (int i = 0; i < 200000; ++i)
    {
        std::string text;
        const auto length = random() % 24;
        for (unsigned j = 0; j < length; ++j)
            text += kAlphabet[random() % (sizeof (kAlphabet) - 1)];
        expectMatchesStrtod (text);
        // Stopping at the first failure keeps one bad case from flooding the output.
        if (HasFailure())
            return;
    }
}

TEST (JsonNumberReader, MatchesStrtodOnRandomDecimalsIncludingLongAndExtremeOnes)
{
    std::mt19937_64 random (77);
    auto digits = [&] (std::size_t count)
    {
        std::string s;
        for (std::size_t i = 0; i < count; ++i)
            s += char ('0' + random() % 10);
        return s;
    };

    for (int i = 0; i < 100000; ++i)
    {
        std::string text = (random() % 2) ? "-" : "";
        // One part in four gets up to 799 digits; exponents from -700 to 699 pass both ends of the
        // double range.
        const auto intDigits = random() % 4 == 0 ? random() % 800 : random() % 20;
        text += digits (intDigits);
        if (random() % 2)
            text.append (".").append (digits (random() % 4 == 0 ? random() % 800 : random() % 20));
        if (random() % 2)
            text.append ("e").append (std::to_string (int (random() % 1400) - 700));
        expectMatchesStrtod (text);
        if (HasFailure())
            return;
    }
}

// Short decimals with small exponents take a quicker road than long ones; both must agree.
TEST (JsonNumberReader, MatchesStrtodOnShortDecimalsAroundTheExactRange)
{
    // 2^53 is 9007199254740992, so ...993 is not exact; 1e22 is the largest exact power of ten and
    // 1e23 is not.
    const char* edges[] = {
        "9007199254740992", "9007199254740993", "9007199254740991e22", "9007199254740993e-22",
        "900719925474099.3", "0.9007199254740993", "1e22", "1e23", "1e-22", "1e-23", "123456789012345678e-3",
        "1234567890123456789", "12345678901234567890", "0.0000000000000000000001", "00000000000000000000000001.5",
        "1.00000000000000000000", "4.35", "0.06", "0.1e1", "10e-1", "5e-324", "3.0000000000000004",
    };
    for (const char* text : edges)
        expectMatchesStrtod (text);

    std::mt19937_64 random (31);
    auto digits = [&] (std::size_t count)
    {
        std::string s;
        for (std::size_t i = 0; i < count; ++i)
            s += char ('0' + random() % 10);
        return s;
    };

    for (int i = 0; i < 200000; ++i)
    {
        // At most 10 integer and 11 fraction digits with exponents under 30, so most texts lie in
        // the short range and some just past it.
        std::string text = (random() % 4 == 0) ? "-" : "";
        text += digits (random() % 11);
        if (random() % 3 != 0)
            text.append (".").append (digits (random() % 12));
        if (random() % 3 == 0)
            text.append ((random() % 2) ? "e" : "E").append ((random() % 2) ? "-" : "+").append (std::to_string (random() % 30));
        expectMatchesStrtod (text);
        if (HasFailure())
            return;
    }
}

TEST (JsonNumberReader, MatchesStrtodOnRandomHexadecimals)
{
    static constexpr char kHex[] = "0123456789abcdefABCDEF";
    std::mt19937_64 random (99);

    for (int i = 0; i < 100000; ++i)
    {
        std::string text = "0x";
        // Points are inserted at random, so a text may hold several, and strtod must stop at the
        // second just as readNumber does.
        const auto count = random() % 4 == 0 ? random() % 300 : random() % 18;
        for (std::size_t j = 0; j < count; ++j)
        {
            text += kHex[random() % (sizeof (kHex) - 1)];
            if (random() % 20 == 0)
                text += '.';
        }
        if (random() % 2)
            text.append ("p").append (std::to_string (int (random() % 2400) - 1200));
        expectMatchesStrtod (text);
        if (HasFailure())
            return;
    }
}

// The test needs a locale with a decimal comma to bite; ./setup.sh test generates de_DE.UTF-8.
TEST (JsonNumberReader, IgnoresTheGlobalLocale)
{
    // The name is copied because setlocale's returned string may be overwritten by the next call.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    const char* commaLocale = nullptr;
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR", "nl_NL.UTF-8" })
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            commaLocale = name;
            break;
        }

    ASSERT_NE (commaLocale, nullptr) << "no decimal-comma locale installed (./setup.sh test makes one)";

    // This confirms the chosen locale really reads a decimal comma, else the test would prove
    // nothing.
    ASSERT_EQ (std::strtod ("1,5", nullptr), 1.5) << "locale " << commaLocale << " does not use a decimal comma";

    Value value;
    const bool ok = parse ("[1.5,2e-3,0x1.8p1]", value);
    const auto written = stringify (value);
    const auto text = jsNumber (0.25);
    // The locale is restored before any ASSERT can return early, so later tests never run under a
    // comma locale.
    std::setlocale (LC_ALL, previous.c_str());

    ASSERT_TRUE (ok);
    EXPECT_EQ (value.items[0].number, 1.5);
    EXPECT_EQ (value.items[1].number, 0.002);
    // 0x1.8p1 is 1.5 times 2.
    EXPECT_EQ (value.items[2].number, 3.0);
    EXPECT_EQ (written, "[1.5,0.002,3]");
    EXPECT_EQ (text, "0.25");
}

} // namespace
} // namespace nyvel::json
