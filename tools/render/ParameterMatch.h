#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::render
{

enum class PluginFormat
{
    vst3,
    lv2
};

// What the tool knows about one hosted parameter, independent of the plug-in format.
struct ParameterInfo
{
    std::string id;                    // string identifier; empty when the format does not reveal it
    std::string hostId;                // the format's own identifier (a number for VST3)
    std::string name;
    std::vector<std::string> choices;  // empty for a continuous parameter
    float value = 0.0f;                // normalised
    std::string valueText;
};

// The numeric VST3 identifier that a JUCE-built VST3 gives the parameter with string id `id`
// (JUCE's string hash with the sign bit cleared).
std::uint32_t juceVst3ParameterId (std::string_view id);

// Fills in `id` for VST3 parameters whose numeric identifier is the hash of one of `candidates`.
void recoverIdentifiers (std::vector<ParameterInfo>& parameters, const std::vector<std::string>& candidates);

// Every value of an attribute `id="…"` in a text, in order, without repeats.
std::vector<std::string> identifiersInText (std::string_view text);

// The last part of an LV2 parameter URI ("…#mix" or "…/mix" gives "mix").
std::string identifierFromUri (std::string_view uri);

// Index of the parameter `key` names: its identifier (for VST3 also through its numeric
// identifier), else its display name ignoring case. -1 with a reason when none or several match.
int findParameter (const std::vector<ParameterInfo>& parameters, std::string_view key, PluginFormat format, std::string& error);

// The normalised value that `text` asks of a parameter. A continuous parameter takes a number
// 0 … 1; a choice takes its label (ignoring case when that is unambiguous) or a 0-based index,
// except where the labels are themselves numbers: then only a label, compared as a number, counts.
bool normalisedValueFor (const ParameterInfo& parameter, std::string_view text, float& value, std::string& error);

// A whole string as a finite number; false for anything else.
bool parseNumber (std::string_view text, double& value);

} // namespace nyvel::render
