#include "json/Json.h"
#include "json/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace nyvel::json
{

namespace
{

// Significant digits (no trailing zeros, at least one digit) and decimal exponent of |x|.
struct Digits
{
    char digits[24];
    int count = 0;
    int exponent = 0;
};

// Splits a scientific-notation text "d.ddde±xx" as written by to_chars.
Digits splitScientific (const char* begin, const char* end)
{
    Digits result;
    const char* p = begin;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.')
            result.digits[result.count++] = *p;

    if (p != end)
        std::from_chars (p[1] == '+' ? p + 2 : p + 1, end, result.exponent);

    while (result.count > 1 && result.digits[result.count - 1] == '0')
        --result.count;

    return result;
}

bool roundTrips (const char* begin, const char* end, double x)
{
    double back = 0.0;
    const auto result = std::from_chars (begin, end, back);
    return result.ec == std::errc() && back == x;
}

// The digits of the first precision p = 0 … 15 whose correctly rounded "%.*e" text of x > 0
// reads back as x, else of p = 16.
Digits shortestDigits (double x)
{
    char buffer[64];
    const auto shortest = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific);

    // Unless x is a power of two, the values that read back as x lie symmetrically around it.
    // Then the correctly rounded text of the shortest round-trip length reads back too and is
    // that shortest text itself, so no shorter precision and no other text can come first.
    std::uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    constexpr std::uint64_t kFractionBits = (std::uint64_t (1) << 52) - 1;
    if ((bits & kFractionBits) != 0)
        return splitScientific (buffer, shortest.ptr);

    // Below a power of two the gap is half as wide, and the rounded text may miss it: search,
    // starting at the shortest length, since no shorter text reads back.
    int significant = 0;
    for (const char* p = buffer; p != shortest.ptr && *p != 'e'; ++p)
        if (*p != '.')
            ++significant;

    for (int precision = significant - 1; precision < 16; ++precision)
    {
        const auto text = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific, precision);
        if (roundTrips (buffer, text.ptr, x))
            return splitScientific (buffer, text.ptr);
    }

    const auto text = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific, 16);
    return splitScientific (buffer, text.ptr);
}

} // namespace

void appendJsNumber (std::string& out, double x)
{
    if (std::isnan (x))
    {
        out += "NaN";
        return;
    }

    if (std::isinf (x))
    {
        out += x > 0 ? "Infinity" : "-Infinity";
        return;
    }

    if (x == 0.0)
    {
        out += '0';
        return;
    }

    if (x < 0)
        out += '-';

    // Whole numbers below 2^53 read back only from their exact digits, which every rule above
    // writes out in full.
    const double magnitude = std::fabs (x);
    if (magnitude < 0x1p53 && magnitude == std::floor (magnitude))
    {
        char text[24];
        const auto written = std::to_chars (text, text + sizeof (text), std::uint64_t (magnitude));
        out.append (text, std::size_t (written.ptr - text));
        return;
    }

    const auto [digits, n, e] = shortestDigits (magnitude);

    if (e <= 20 && e + 1 >= n)
    {
        out.append (digits, std::size_t (n));
        out.append (std::size_t (e + 1 - n), '0');
    }
    else if (e >= 0 && e <= 20)
    {
        out.append (digits, std::size_t (e + 1));
        out += '.';
        out.append (digits + e + 1, std::size_t (n - e - 1));
    }
    else if (e >= -6 && e <= -1)
    {
        out += "0.";
        out.append (std::size_t (-e - 1), '0');
        out.append (digits, std::size_t (n));
    }
    else
    {
        out += digits[0];
        if (n > 1)
        {
            out += '.';
            out.append (digits + 1, std::size_t (n - 1));
        }
        out += 'e';
        out += e >= 0 ? '+' : '-';
        char exponent[8];
        const auto written = std::to_chars (exponent, exponent + sizeof (exponent), e >= 0 ? e : -e);
        out.append (exponent, std::size_t (written.ptr - exponent));
    }
}

std::string jsNumber (double x)
{
    std::string out;
    appendJsNumber (out, x);
    return out;
}

} // namespace nyvel::json
