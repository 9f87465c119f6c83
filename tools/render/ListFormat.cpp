/*
 * Builds a plain-text table of parameters. A first pass finds the column widths, and a second
 * writes one row per parameter. Continuous values are shown with their text, and choice parameters
 * with the selected index and either an inline or a numbered list of options.
 */
#include "render/ListFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nyvel::render
{
namespace
{
// Choice lists longer than this are printed one per line instead of inline.
constexpr std::size_t kInlineChoices = 8;

std::string padded (std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append (width - text.size(), ' ');
    return text;
}

std::size_t currentChoice (const ParameterInfo& parameter)
{
    // Called only for parameters with choices, so last is at least zero. The normalised value is
    // spread over the indices: with 3 choices, 0.5 gives lround(1.0)=1 and 0.8 gives
    // lround(1.6)=2. A non-finite value reads as index 0.
    const auto last = parameter.choices.size() - 1;
    const auto value = std::isfinite (parameter.value) ? parameter.value : 0.0f;
    return (std::size_t) std::clamp<long> (std::lround (value * (float) last), 0, (long) last);
}
} // namespace

std::string formatParameterList (const std::vector<ParameterInfo>& parameters)
{
    // The minimum widths fit the header words "id" and "name". A parameter without an identifier
    // is shown as "#" plus its host id, and that form is what gets measured.
    std::size_t idWidth = 2, nameWidth = 4;
    for (const auto& parameter : parameters)
    {
        idWidth = std::max (idWidth, (parameter.id.empty() ? "#" + parameter.hostId : parameter.id).size());
        nameWidth = std::max (nameWidth, parameter.name.size());
    }

    std::string text = padded ("id", idWidth) + "  " + padded ("name", nameWidth) + "  range = current value\n";
    for (const auto& parameter : parameters)
    {
        const auto id = parameter.id.empty() ? "#" + parameter.hostId : parameter.id;
        text += padded (id, idWidth) + "  " + padded (parameter.name, nameWidth) + "  ";

        if (parameter.choices.empty())
        {
            char value[64];
            std::snprintf (value, sizeof (value), "%.4g", parameter.value);
            text += "0 to 1 = " + std::string (value) + " (\"" + parameter.valueText + "\")\n";
            continue;
        }

        const auto& choices = parameter.choices;
        const auto current = currentChoice (parameter);
        text += "choice of " + std::to_string (choices.size()) + " = \"" + choices[current] + "\" (index "
              + std::to_string (current) + ")";
        if (choices.size() <= kInlineChoices)
        {
            text += ": ";
            for (std::size_t i = 0; i < choices.size(); ++i)
                text += (i > 0 ? " | " : "") + choices[i];
            text += "\n";
            continue;
        }
        text += "\n";
        for (std::size_t i = 0; i < choices.size(); ++i)
            text += padded ("", idWidth + 4) + std::to_string (i) + ": " + choices[i] + "\n";
    }
    return text;
}

} // namespace nyvel::render
