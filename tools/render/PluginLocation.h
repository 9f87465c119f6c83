#pragma once

#include "render/ParameterMatch.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace nyvel::render
{

// Where `./setup.sh run` installs the plug-in for the user whose home folder is `home`.
std::filesystem::path installedPluginPath (PluginFormat format, const std::filesystem::path& home);

// The URI of the plug-in an LV2 bundle's manifest.ttl declares ("<uri> a lv2:Plugin"), or "".
std::string lv2PluginUri (std::string_view manifest);

} // namespace nyvel::render
