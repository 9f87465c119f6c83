/*
 * Serializes the presets that belong to one bank file as a JSON array, keeping input order. Each
 * object goes on its own line with cat and patch, plus role for the Factory file.
 */
#include "BankText.h"

#include "json/Json.h"
#include "patch/PatchJson.h"

namespace nyvel::presets
{
namespace
{

std::string quoted (const std::string& text)
{
    // Wrapping the text in a String value lets the JSON library do the quoting and escaping.
    json::Value value;
    value.type = json::Value::String;
    value.text = text;
    return json::stringify (value);
}

} // namespace

std::string bankText (const std::vector<DesignedPreset>& presets, BankFile file)
{
    std::string text = "[";
    bool first = true;
    for (const auto& preset : presets)
    {
        if (preset.file != file)
            continue;
        // Writes a newline before every element, so a bank with no matching presets becomes
        // "[\n]\n".
        text += first ? "\n" : ",\n";
        first = false;
        text += "{\"cat\":" + quoted (preset.cat);
        if (file == BankFile::Factory)
            text += ",\"role\":" + quoted (preset.role);
        text += ",\"patch\":" + fm::toJson (preset.patch) + "}";
    }
    text += "\n]\n";
    return text;
}

} // namespace nyvel::presets
