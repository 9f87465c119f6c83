/*
 * Matches user-typed parameter keys and values against what a hosted plug-in reports. A key
 * matches by string identifier first (for VST3 also by the JUCE hash of the key against the
 * numeric host identifier), then by display name ignoring case, and only a single hit counts. VST3
 * identifiers can be restored first by hashing candidate strings, such as the id attributes found
 * in a text. Values become normalised floats: 0 … 1 for continuous parameters, or a choice's index
 * spread evenly over 0 … 1.
 */
#include "render/ParameterMatch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace nyvel::render
{
namespace
{
// Lengths are compared first, then each byte is folded on its own; the casts keep bytes above 0x7f
// from reaching tolower as negative values.
bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

// Decodes UTF-8 to code points, as JUCE hashes a string by its characters, not its bytes.
std::vector<std::uint32_t> codePoints (std::string_view text)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits: 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9.
        const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        std::uint32_t point = extra == 0 ? lead : (lead & (0x3fu >> extra));
        // A sequence cut short by the end of the text keeps the bits read so far; the index then
        // steps past the end, which ends the loop.
        for (int k = 1; k <= extra && i + (std::size_t) k < text.size(); ++k)
            point = (point << 6) | ((unsigned char) text[i + (std::size_t) k] & 0x3fu);
        points.push_back (point);
        i += (std::size_t) extra + 1;
    }
    return points;
}

std::string joinChoices (const std::vector<std::string>& choices)
{
    // Only the first 12 labels are listed; a longer list ends with the total count.
    constexpr std::size_t kShown = 12;
    std::string text;
    for (std::size_t i = 0; i < choices.size() && i < kShown; ++i)
        text += (i > 0 ? ", " : "") + choices[i];
    if (choices.size() > kShown)
        text += ", … (" + std::to_string (choices.size()) + " in all; see --list)";
    return text;
}

float choiceValue (std::size_t index, std::size_t count)
{
    // With 3 choices the indices give 0, 0.5 and 1; a single choice gives 0.
    return count > 1 ? (float) index / (float) (count - 1) : 0.0f;
}
} // namespace

std::uint32_t juceVst3ParameterId (std::string_view id)
{
    std::uint32_t hash = 0;
    // Unsigned arithmetic wraps modulo 2^32 at each step; for "ab" the hash is 31 × 97 + 98 =
    // 3105.
    for (auto point : codePoints (id))
        hash = 31u * hash + point;
    return hash & 0x7fffffffu;
}

void recoverIdentifiers (std::vector<ParameterInfo>& parameters, const std::vector<std::string>& candidates)
{
    // Only empty ids are filled, so when two candidates hash to the same number the earlier one
    // keeps the parameter.
    for (const auto& candidate : candidates)
    {
        const auto hostId = std::to_string (juceVst3ParameterId (candidate));
        for (auto& parameter : parameters)
            if (parameter.id.empty() && parameter.hostId == hostId)
                parameter.id = candidate;
    }
}

std::vector<std::string> identifiersInText (std::string_view text)
{
    // The leading space keeps names such as xid from matching. Searching again from start + 1
    // finds the next occurrence; empty values and repeats are dropped.
    constexpr std::string_view kAttribute = " id=\"";
    std::vector<std::string> found;
    for (auto start = text.find (kAttribute); start != std::string_view::npos; start = text.find (kAttribute, start + 1))
    {
        const auto begin = start + kAttribute.size();
        const auto end = text.find ('"', begin);
        if (end == std::string_view::npos)
            break;
        std::string id (text.substr (begin, end - begin));
        if (! id.empty() && std::find (found.begin(), found.end(), id) == found.end())
            found.push_back (std::move (id));
    }
    return found;
}

std::string identifierFromUri (std::string_view uri)
{
    // A URI ending in '#', '/' or ':' gives an empty identifier; one with none of them is returned
    // whole.
    const auto cut = uri.find_last_of ("#/:");
    return std::string (cut == std::string_view::npos ? uri : uri.substr (cut + 1));
}

int findParameter (const std::vector<ParameterInfo>& parameters, std::string_view key, PluginFormat format, std::string& error)
{
    const auto vst3Id = std::to_string (juceVst3ParameterId (key));
    const auto matchBy = [&] (auto&& matches) -> std::vector<int>
    {
        std::vector<int> hits;
        for (int i = 0; i < (int) parameters.size(); ++i)
            if (matches (parameters[(std::size_t) i]))
                hits.push_back (i);
        return hits;
    };

    // Display names are compared only when no identifier matched, so an identifier match always
    // wins over a name.
    auto hits = matchBy ([&] (const ParameterInfo& p)
                         { return p.id == key || (format == PluginFormat::vst3 && p.hostId == vst3Id); });
    if (hits.empty())
        hits = matchBy ([&] (const ParameterInfo& p) { return equalsIgnoringCase (p.name, key); });

    // Several parameters with the same display name yield an error that asks for the identifier
    // instead.
    if (hits.size() == 1)
        return hits.front();
    const std::string quoted = std::string ("'").append (key).append ("'");
    error = hits.empty() ? "the plug-in has no parameter " + quoted + " (see --list)"
                         : quoted + " names " + std::to_string (hits.size()) + " parameters; use its identifier";
    return -1;
}

bool parseNumber (std::string_view text, double& value)
{
    // std::from_chars rejects a leading '+', so one is dropped here; "+" alone then fails as
    // empty.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);
    double parsed = 0.0;
    const auto [end, code] = std::from_chars (text.data(), text.data() + text.size(), parsed);
    // The whole text must parse to a finite value: "0.5x", "inf" and "nan" all fail.
    if (text.empty() || code != std::errc() || end != text.data() + text.size() || ! std::isfinite (parsed))
        return false;
    value = parsed;
    return true;
}

bool normalisedValueFor (const ParameterInfo& parameter, std::string_view text, float& value, std::string& error)
{
    const auto& name = parameter.id.empty() ? parameter.name : parameter.id;
    double number = 0.0;
    const bool isNumber = parseNumber (text, number);

    if (parameter.choices.empty())
    {
        if (! isNumber || number < 0.0 || number > 1.0)
        {
            error = "invalid value '" + std::string (text) + "' for " + name + ": give a number from 0 to 1";
            return false;
        }
        value = (float) number;
        return true;
    }

    const auto& choices = parameter.choices;
    const auto count = choices.size();
    const auto choose = [&] (std::size_t index)
    {
        value = choiceValue (index, count);
        return true;
    };
    // Lookups run from strictest to loosest: exact label, then a caseless match only if it is
    // unique, then a number.
    for (std::size_t i = 0; i < count; ++i)
        if (choices[i] == text)
            return choose (i);

    std::vector<std::size_t> caseless;
    for (std::size_t i = 0; i < count; ++i)
        if (equalsIgnoringCase (choices[i], text))
            caseless.push_back (i);
    // With labels "On" and "ON", the text "on" matches both caselessly, so it falls through to the
    // numeric checks and then to the error.
    if (caseless.size() == 1)
        return choose (caseless.front());

    const bool numericLabels = std::all_of (choices.begin(), choices.end(),
                                            [] (const std::string& c) { double ignored; return parseNumber (c, ignored); });
    // With all-numeric labels the number is compared with each label's value: in {"0.5", "1",
    // "2"}, "1.0" picks index 1, value 0.5. Indices are not accepted there.
    if (isNumber && numericLabels)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            double label = 0.0;
            parseNumber (choices[i], label);
            if (label == number)
                return choose (i);
        }
    }
    else if (isNumber && number == std::floor (number) && number >= 0.0 && number < (double) count)
    {
        return choose ((std::size_t) number);
    }

    error = "invalid value '" + std::string (text) + "' for " + name + ": choose one of " + joinChoices (choices)
          + (numericLabels ? "" : " (or an index from 0 to " + std::to_string (count - 1) + ")");
    return false;
}

} // namespace nyvel::render
