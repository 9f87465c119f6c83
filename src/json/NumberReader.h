#pragma once

namespace nyvel::json
{

// Reads a number the way the C library's strtod does in the "C" locale, whatever the global
// locale is: leading white space, an optional sign, then a decimal or "0x" hexadecimal number
// with optional exponent, or "inf", "infinity", "nan", "nan(...)" in any case. Results beyond
// the double range become infinity or zero. Returns the end of the number read, or `begin`
// (with `out` unchanged) when there is none.
const char* readNumber (const char* begin, const char* end, double& out);

} // namespace nyvel::json
