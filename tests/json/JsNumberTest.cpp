/*
 * Tests jsNumber, which writes a double as ECMAScript number text. A fixed table pins the layout
 * cases, including signed zero, the infinities and NaN. A slow reference built from printf and
 * strtod defines the expected text. expectExactRoundTrip then checks random bit patterns,
 * subnormals, short decimals and powers of two three ways: the text reads back to the same bits,
 * it equals the reference, and parse returns the same number.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace nyvel::json
{
namespace
{

// A value paired with the exact text jsNumber must write for it.
struct Case
{
    double value;
    const char* text;
};

TEST (JsNumber, WritesTheEcmaScriptForm)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The layout switches at decimal exponent 21 upward (1e20 is written in full, 1e21 as 1e+21)
    // and below -6 downward (0.000001 in full, 1e-7 with an exponent). The literal
    // 9007199254740993.0 already rounds to 2^53, so its text ends in 2.
    const Case cases[] = {
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000" },
        { 123e18, "123000000000000000000" },
        { 1.5e20, "150000000000000000000" },
        { 0.000001, "0.000001" },
        { 0.0000015, "0.0000015" },
        { 1e-7, "1e-7" },
        { 1.5e-7, "1.5e-7" },
        { -2.5, "-2.5" },
        { 440, "440" },
        { 440.5, "440.5" },
        { 0.06, "0.06" },
        { 100, "100" },
        { 123, "123" },
        { 1.25, "1.25" },
        { 0.002, "0.002" },
        { -1, "-1" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 5e-324, "5e-324" },
        { -5e-324, "-5e-324" },
        { 2.2250738585072014e-308, "2.2250738585072014e-308" },
        { 9007199254740993.0, "9007199254740992" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 123456789.125, "123456789.125" },
        { 1.2345678901234567e21, "1.2345678901234568e+21" },
        // Below a power of two the rounded 16-digit text misses and 17 digits are written.
        { 0x1p-1017, "7.1202363472230444e-307" },
        { 0x1p-808, "5.8581906792798084e-244" },
        { 0.0, "0" },
        { -0.0, "0" },
        { inf, "Infinity" },
        { -inf, "-Infinity" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jsNumber (c.value), c.text) << "value " << c.value;
}

// The defining procedure: the first printf precision 0 … 15 that reads back, else 16;
// digits without trailing zeros; then the ECMAScript layout.
std::string referenceJsNumber (double x)
{
    char text[64];
    const double a = std::fabs (x);
    // Precision p in %e gives p + 1 significant digits. The loop stops at the first that reads
    // back; if none up to 15 does, p ends at 16, which is 17 digits. Example: 0.1 at p = 0 prints
    // 1e-01, which reads back, so the digits are "1".
    int p = 0;
    for (; p < 16; ++p)
    {
        std::snprintf (text, sizeof (text), "%.*e", p, a);
        if (std::strtod (text, nullptr) == a)
            break;
    }
    // When the loop runs out, text still holds the p = 15 attempt, so it is printed again at the
    // final precision.
    std::snprintf (text, sizeof (text), "%.*e", p, a);

    // The significand digits are taken before the 'e', without the point; trailing zeros go, but
    // at least one digit stays.
    std::string digits;
    const char* e = std::strchr (text, 'e');
    for (const char* q = text; q != e; ++q)
        if (*q != '.')
            digits += *q;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi (e + 1);
    const int n = int (digits.size());

    std::string out = x < 0 ? "-" : "";
    // All digits lie left of the point: zeros pad the rest. Example: 1e20 has digits "1" and
    // exponent 20, so 20 zeros follow.
    if (exponent <= 20 && exponent + 1 >= n)
        return out + digits + std::string (std::size_t (exponent + 1 - n), '0');
    // The point falls inside the digits. Example: 440.5 has digits "4405" and exponent 2, giving
    // "440" "." "5".
    if (exponent >= 0 && exponent <= 20)
        return out + digits.substr (0, std::size_t (exponent + 1)) + "." + digits.substr (std::size_t (exponent + 1));
    // Example: 0.0000015 has digits "15" and exponent -6, giving "0." plus five zeros plus "15".
    if (exponent >= -6 && exponent <= -1)
        return out + "0." + std::string (std::size_t (-exponent - 1), '0') + digits;
    // Exponent form always carries a sign: 1.5e-7 gives "1.5e-7" and 1e21 gives "1e+21".
    out += digits.substr (0, 1);
    if (n > 1)
        out.append (".").append (digits, 1);
    return out + "e" + (exponent >= 0 ? "+" : "-") + std::to_string (std::abs (exponent));
}

// The bit comparison catches one-ulp errors; ASSERT failures here leave only this helper, so
// callers stop their loops on HasFatalFailure.
void expectExactRoundTrip (double x)
{
    const auto text = jsNumber (x);
    const double back = std::strtod (text.c_str(), nullptr);
    std::uint64_t xBits = 0, backBits = 0;
    std::memcpy (&xBits, &x, sizeof (double));
    std::memcpy (&backBits, &back, sizeof (double));
    ASSERT_EQ (backBits, xBits) << "x = " << text;
    ASSERT_EQ (text, referenceJsNumber (x));

    Value parsed;
    ASSERT_TRUE (parse (text, parsed));
    ASSERT_EQ (parsed.number, x) << text;
}

TEST (JsNumber, RandomBitPatternsReadBackExactly)
{
    std::mt19937_64 random (1234);
    for (int i = 0; i < 60000; ++i)
    {
        const std::uint64_t bits = random();
        double x = 0;
        std::memcpy (&x, &bits, sizeof (double));
        // NaN, the infinities and zero are left to the fixed table; "-0" is written as "0" and
        // cannot read back to the same bits.
        if (! std::isfinite (x) || x == 0.0)
            continue;
        expectExactRoundTrip (x);
        if (HasFatalFailure())
            return;
    }
}

TEST (JsNumber, SubnormalsAndShortDecimalsReadBackExactly)
{
    std::mt19937_64 random (5678);
    for (int i = 0; i < 20000; ++i)
    {
        // Subnormals: exponent field zero.
        const std::uint64_t bits = (random() & 0x000FFFFFFFFFFFFFull) | (random() & 0x8000000000000000ull);
        double x = 0;
        std::memcpy (&x, &bits, sizeof (double));
        if (x != 0.0)
            expectExactRoundTrip (x);

        // Values a patch holds: few significant digits across the decimal/exponent borders.
        const double shortDecimal = double (random() % 100000) * std::pow (10.0, int (random() % 60) - 30);
        if (shortDecimal != 0.0)
            expectExactRoundTrip (random() % 2 ? shortDecimal : -shortDecimal);

        // Powers of two, where the gaps on either side differ.
        expectExactRoundTrip (std::ldexp (1.0, int (random() % 2098) - 1074));

        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace nyvel::json
