#pragma once

#include "patch/Patch.h"

#include <string>
#include <string_view>

namespace nyvel::fm
{

// Compact JSON text of the patch; every catalogue path becomes a chain of nested keys.
std::string toJson (const Patch& patch);

// Reads a patch leniently: missing, mistyped or out-of-range fields fall back to defined values.
// Fails only on a JSON syntax error, leaving `patch` untouched and storing the message in `error`.
bool fromJson (std::string_view text, Patch& patch, std::string* error = nullptr);

} // namespace nyvel::fm
