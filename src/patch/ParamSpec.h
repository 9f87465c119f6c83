#pragma once

#include "patch/Patch.h"

#include <string>
#include <string_view>
#include <vector>

namespace nyvel::fm
{

// Kind of a catalogue row.
enum Kind : int
{
    Real = 0,   // clamped to [min, max]
    Int = 1,    // whole number: rounded (ties upward), then clamped
    Bool = 2,   // 1.0 only if exactly 1.0, else 0.0
    String = 3  // `name` or a macro name; not stored in `values`
};

// One patch setting.
struct SpecEntry
{
    std::string path;  // dotted path, e.g. "ops.2.env.decay"
    int kind = Real;
    double min = 0.0;
    double max = 0.0;
    double def = 0.0;
    std::string text;  // default of a String row
    int index = -1;    // value index, or the string slot of a String row (0 = name, k + 1 = macroNames.k)
};

// All 498 rows in catalogue order.
const std::vector<SpecEntry>& spec();

// Row position of the path (exact, case-sensitive), or -1.
int specIndex (std::string_view path);

// x made valid for the row; NaN and infinities become the row default (Bool rows: 0).
double coerce (const SpecEntry& row, double x);

// s limited to 64 UTF-16 units without splitting a UTF-8 sequence.
std::string coerceString (const SpecEntry& row, std::string_view s);

// Writes coerce(row, x) at the row's value index. False, with the patch untouched, for an
// unknown path, a String row, or a patch whose values are too short to hold the row.
bool setPath (Patch& patch, std::string_view path, double x);

// Operator ratio snapped, in log-frequency, to the nearest n/d with d = 1 … 4.
double snapRatio (double x);

} // namespace nyvel::fm
