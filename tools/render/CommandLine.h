#pragma once

#include "render/ParameterMatch.h"
#include "render/SampleFormat.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nyvel::render
{

struct Options
{
    std::string midiFile;                    // empty: the built-in demo phrase
    std::string output;                      // WAV file; empty: no render
    PluginFormat format = PluginFormat::vst3;
    std::string plugin;                      // bundle path or LV2 URI; empty: the installed plug-in
    SampleFormat sampleFormat = SampleFormat::pcm24;
    int sampleRate = 48000;
    int blockSize = 512;
    double settleSeconds = 1.0;
    double progressSeconds = 1.0;            // least time between two progress lines
    std::vector<std::pair<std::string, std::string>> settings;  // --set id=value, in order
    std::string stateIn;
    std::string stateOut;
    bool list = false;
    bool quiet = false;
    bool help = false;
};

// Reads the arguments after the program name. Returns nothing, with a one-line reason, when they
// make no sense; asks for at least one of --output, --state-out and --list unless --help is given.
std::optional<Options> parseCommandLine (const std::vector<std::string>& arguments, std::string& error);

// The text --help prints.
std::string usageText();

} // namespace nyvel::render
