#include "json/NumberReader.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace nyvel::json
{

namespace
{

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDecimalDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c)
{
    return isDecimalDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::int64_t kSaturation = std::int64_t (1) << 40;

std::int64_t saturatingAdd (std::int64_t a, std::int64_t b)
{
    const auto sum = a + b;
    return sum > kSaturation ? kSaturation : (sum < -kSaturation ? -kSaturation : sum);
}

// from_chars reports a result beyond the double range without a value, where strtod gives
// infinity or zero. Which one follows from the scale of the text [p, end), already known to be
// a valid number: the digit places of the first non-zero digit left of the point (negative:
// zeros right of it) plus the exponent. Only the sign of that sum matters, so it saturates.
double outOfRange (const char* p, const char* end, bool hex)
{
    std::int64_t places = 0;
    bool seenNonZero = false;
    bool afterPoint = false;

    for (; p != end; ++p)
    {
        const char c = *p;
        if (c == '.')
        {
            afterPoint = true;
            continue;
        }

        if (! (hex ? isHexDigit (c) : isDecimalDigit (c)))
            break;

        seenNonZero = seenNonZero || c != '0';
        if (! afterPoint && seenNonZero)
            places = saturatingAdd (places, 1);
        else if (afterPoint && ! seenNonZero)
            places = saturatingAdd (places, -1);
    }

    std::int64_t exponent = 0;
    if (p != end)
    {
        ++p; // past the exponent marker; the sign and digits follow
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        for (; p != end; ++p)
            exponent = saturatingAdd (exponent > kSaturation / 10 ? kSaturation : exponent * 10, *p - '0');
        if (negative)
            exponent = -exponent;
    }

    const auto scale = saturatingAdd (hex ? places * 4 : places, exponent);
    return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Most numbers in patch data are short decimals. Up to 2^53 with a power of ten up to 22 either
// way, both the digits and the power are exact doubles, so one correctly rounded multiplication
// or division gives the same result as the general conversion. Returns `p` for anything else.
const char* readShortDecimal (const char* p, const char* end, double& out)
{
    static constexpr double kPowersOfTen[] = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
    };
    constexpr int kMaxDigits = 19; // any 19 digits fit in 64 bits
    constexpr std::uint64_t kMaxExactMantissa = std::uint64_t (1) << 53;

    // Leading zeros carry no digits; unsigned overflow past 19 digits is caught by the count.
    std::uint64_t mantissa = 0;
    const char* q = p;
    while (q != end && *q == '0')
        ++q;

    const char* firstSignificant = q;
    for (; q != end && isDecimalDigit (*q); ++q)
        mantissa = mantissa * 10 + std::uint64_t (*q - '0');

    auto significantDigits = q - firstSignificant;
    bool anyDigit = q != p;
    std::ptrdiff_t exponent = 0;

    if (q != end && *q == '.')
    {
        const char* fractionStart = ++q;
        if (mantissa == 0)
            while (q != end && *q == '0')
                ++q;

        const char* fractionDigits = q;
        for (; q != end && isDecimalDigit (*q); ++q)
            mantissa = mantissa * 10 + std::uint64_t (*q - '0');

        significantDigits += q - fractionDigits;
        exponent = -(q - fractionStart);
        anyDigit = anyDigit || q != fractionStart;
    }

    if (! anyDigit || significantDigits > kMaxDigits)
        return p;

    if (q != end && (*q == 'e' || *q == 'E'))
    {
        const char* r = q + 1;
        const bool negative = r != end && *r == '-';
        if (r != end && (*r == '+' || *r == '-'))
            ++r;

        if (r != end && isDecimalDigit (*r))
        {
            std::ptrdiff_t value = 0;
            for (; r != end && isDecimalDigit (*r); ++r)
            {
                if (value > 1000)
                    return p;
                value = value * 10 + (*r - '0');
            }
            exponent += negative ? -value : value;
            q = r;
        }
    }

    if (mantissa > kMaxExactMantissa || exponent < -22 || exponent > 22)
        return p;

    const auto digits = double (mantissa);
    out = exponent < 0 ? digits / kPowersOfTen[-exponent] : digits * kPowersOfTen[exponent];
    return q;
}

// Reads an unsigned number in the given format; returns `p` when there is none.
const char* readUnsigned (const char* p, const char* end, std::chars_format format, double& out)
{
    double value = 0.0;
    const auto result = std::from_chars (p, end, value, format);
    if (result.ec == std::errc::result_out_of_range)
        value = outOfRange (p, result.ptr, format == std::chars_format::hex);
    else if (result.ec != std::errc())
        return p;

    out = value;
    return result.ptr;
}

} // namespace

const char* readNumber (const char* begin, const char* end, double& out)
{
    const char* p = begin;
    while (p != end && isSpace (*p))
        ++p;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = (*p++ == '-');

    // from_chars takes its own minus sign, which must not follow ours.
    if (p == end || *p == '+' || *p == '-')
        return begin;

    double magnitude = 0.0;
    const char* numberEnd = p;

    // "0x" without hex digits is the number 0 followed by the letter x. The check on the next
    // character also keeps a sign there away from from_chars.
    const bool hexPrefix = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hexPrefix && (isHexDigit (p[2]) || p[2] == '.'))
        if (const char* hexEnd = readUnsigned (p + 2, end, std::chars_format::hex, magnitude); hexEnd != p + 2)
            numberEnd = hexEnd;

    if (numberEnd == p)
        numberEnd = readShortDecimal (p, end, magnitude);

    if (numberEnd == p)
        numberEnd = readUnsigned (p, end, std::chars_format::general, magnitude);

    if (numberEnd == p)
        return begin;

    out = negative ? -magnitude : magnitude;
    return numberEnd;
}

} // namespace nyvel::json
