/*
 * Gives the bundle path the setup script installs under a home folder, and scans an LV2 manifest
 * for the URI of the plug-in it declares.
 */
#include "render/PluginLocation.h"

#include <cctype>

namespace nyvel::render
{

std::filesystem::path installedPluginPath (PluginFormat format, const std::filesystem::path& home)
{
    return format == PluginFormat::vst3 ? home / ".vst3" / "Nyvel Veltrin.vst3" : home / ".lv2" / "Nyvel Veltrin.lv2";
}

std::string lv2PluginUri (std::string_view manifest)
{
    // Each <…> is tried as a subject in order; the first one followed by the plug-in type wins,
    // and "" comes back when none is.
    for (auto open = manifest.find ('<'); open != std::string_view::npos; open = manifest.find ('<', open + 1))
    {
        const auto close = manifest.find ('>', open);
        if (close == std::string_view::npos)
            break;

        // The subject must be followed by "a lv2:Plugin" (whitespace in between is free).
        auto rest = manifest.substr (close + 1);
        const auto skipSpace = [&rest]
        {
            while (! rest.empty() && std::isspace ((unsigned char) rest.front()))
                rest.remove_prefix (1);
        };
        skipSpace();
        // "a" must stand alone: "<x> ab", or "<x> a" at the very end, do not qualify.
        if (! rest.starts_with ("a") || rest.size() < 2 || ! std::isspace ((unsigned char) rest[1]))
            continue;
        rest.remove_prefix (1);
        skipSpace();
        constexpr std::string_view kShort = "lv2:Plugin";
        // The prefixed name must not run on into a longer one: "lv2:Plugin ;" matches,
        // "lv2:PluginX" and "lv2:Plugin_x" do not.
        const bool shortForm = rest.starts_with (kShort)
                            && (rest.size() == kShort.size() || ! (std::isalnum ((unsigned char) rest[kShort.size()]) || rest[kShort.size()] == '_'));
        if (shortForm || rest.starts_with ("<http://lv2plug.in/ns/lv2core#Plugin>"))
            return std::string (manifest.substr (open + 1, close - open - 1));
    }
    return {};
}

} // namespace nyvel::render
