#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::veltrin
{

// One knob or switch of the instrument. Values travel as normalised floats 0 … 1 in table
// order; a choice macro's value is its index / (number of choices - 1).
struct Macro
{
    const char* id;                    // parameter identifier, also the name the engine reads it by
    const char* label;                 // display name
    float def;                         // default normalised value
    std::vector<std::string> choices;  // empty for a continuous knob
    const char* help;                  // editor help text
};

// The 20 macros, in parameter order. Built once, never changed.
const std::vector<Macro>& macros();

// Position of the macro in macros(), or -1.
int macroIndex (std::string_view id);

// The macros whose change needs a rebuilt layer-A patch; every other macro is applied without one.
inline constexpr int kNumPatchAMacros = 10;

// The i-th of those identifiers, i in 0 … kNumPatchAMacros - 1; "" (matching no macro) otherwise.
const char* patchAMacro (int i);

// The value of macro `id` from `values` (table order), clamped to 0 … 1. An unknown id or a list
// too short to hold it reads 0.0; a NaN reads as the macro's default.
double mv (std::span<const float> values, std::string_view id);

inline constexpr int kKeyModeMono = 0;
inline constexpr int kKeyModeUni = 1;
inline constexpr int kKeyModePoly = 2;

// Key mode from the "mode" knob: round(v × 2), halves up; Poly when the knob is missing.
int keyMode (std::span<const float> values);

// Default choice of a choice macro: round((choices - 1) × def); 0 for a continuous knob.
int defaultChoiceIndex (const Macro& macro);

// Display text of a knob value: value × 100 rounded to the nearest integer, ties to even ("70").
std::string knobValueText (double value);

// The same followed by " %" ("30 %"), for the mutate amount.
std::string percentValueText (double value);

} // namespace nyvel::veltrin
