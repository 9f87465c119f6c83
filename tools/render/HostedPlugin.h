#pragma once

#include "render/ParameterMatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace nyvel::render
{

// One instance of the built plug-in, loaded through JUCE's plug-in hosting as a DAW loads it,
// with its parameters seen the way the host format presents them.
class HostedPlugin
{
public:
    // `location`: a bundle folder, or for LV2 also a plug-in URI. Null with a reason on failure.
    static std::unique_ptr<HostedPlugin> load (PluginFormat format, const std::string& location, double sampleRate,
                                               int blockSize, std::string& error);

    juce::AudioPluginInstance& instance() { return *plugin; }

    // The plug-in's own parameters (not the format's bypass or MIDI controller proxies), read now.
    std::vector<ParameterInfo> parameters();

    // Sets a parameter by identifier or name from its text form (see normalisedValueFor).
    bool set (const std::string& key, const std::string& valueText, std::string& error);

    // The plug-in state as this host format saves it, and back. Loading checks the format first.
    juce::MemoryBlock saveState();
    bool loadState (const juce::MemoryBlock& state, std::string& error);

private:
    HostedPlugin (PluginFormat format, std::unique_ptr<juce::AudioPluginInstance> instance);

    std::vector<juce::AudioProcessorParameter*> ownParameters();
    std::vector<std::string> identifiersFromState();

    PluginFormat pluginFormat;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<std::string> stateIdentifiers;
};

} // namespace nyvel::render
