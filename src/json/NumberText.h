#pragma once

#include <string>

namespace nyvel::json
{

// Appends jsNumber(x) to `out` without a temporary string.
void appendJsNumber (std::string& out, double x);

} // namespace nyvel::json
