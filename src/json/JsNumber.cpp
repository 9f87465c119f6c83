#include "json/Json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace nyvel::json
{

namespace
{

// Significant digits and decimal exponent of a scientific-notation text "d.ddde±xx".
struct Digits
{
    std::string digits;
    int exponent = 0;
};

Digits splitScientific (const char* begin, const char* end)
{
    Digits result;
    const char* p = begin;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.')
            result.digits += *p;

    if (p != end)
        std::from_chars (*(p + 1) == '+' ? p + 2 : p + 1, end, result.exponent);

    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();

    return result;
}

bool roundTrips (const char* begin, const char* end, double x)
{
    double back = 0.0;
    const auto result = std::from_chars (begin, end, back);
    return result.ec == std::errc() && back == x;
}

// Shortest correctly rounded "%.*e" text of x > 0 that reads back as x: the first precision
// p = 0 … 15 that round-trips, else 16. No text shorter than the shortest round-trip form can
// round-trip, so the search starts there.
Digits shortestDigits (double x, char (&buffer)[64])
{
    const auto shortest = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific);
    int significant = 0;
    for (const char* p = buffer; p != shortest.ptr && *p != 'e'; ++p)
        if (*p != '.')
            ++significant;

    auto precision = significant - 1;
    for (; precision < 16; ++precision)
    {
        const auto text = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific, precision);
        if (roundTrips (buffer, text.ptr, x))
            return splitScientific (buffer, text.ptr);
    }

    const auto text = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::scientific, 16);
    return splitScientific (buffer, text.ptr);
}

} // namespace

std::string jsNumber (double x)
{
    if (std::isnan (x))
        return "NaN";
    if (std::isinf (x))
        return x > 0 ? "Infinity" : "-Infinity";
    if (x == 0.0)
        return "0";

    char buffer[64];
    const auto [digits, e] = shortestDigits (std::fabs (x), buffer);
    const int n = int (digits.size());

    std::string out = x < 0 ? "-" : "";
    if (e <= 20 && e + 1 >= n)
    {
        out += digits;
        out.append (std::size_t (e + 1 - n), '0');
    }
    else if (e >= 0 && e <= 20)
    {
        out.append (digits, 0, std::size_t (e + 1));
        out += '.';
        out.append (digits, std::size_t (e + 1));
    }
    else if (e >= -6 && e <= -1)
    {
        out += "0.";
        out.append (std::size_t (-e - 1), '0');
        out += digits;
    }
    else
    {
        out += digits[0];
        if (n > 1)
        {
            out += '.';
            out.append (digits, 1);
        }
        out += 'e';
        out += e >= 0 ? '+' : '-';
        out += std::to_string (std::abs (e));
    }

    return out;
}

} // namespace nyvel::json
