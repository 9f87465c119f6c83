#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

enum class PluginFormat
{
    vst3,
    lv2
};

// The plug-in as this build made it, loaded through JUCE's hosting as a DAW would.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (PluginFormat format, double sampleRate, int blockSize,
                                                                   juce::String& error)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* host : manager.getFormats())
    {
        if (format == PluginFormat::vst3 && host->getName() == "VST3")
            host->findAllTypesForFile (found, NYVEL_VST3_BUNDLE);
        if (format == PluginFormat::lv2 && host->getName() == "LV2")
        {
            // LV2 hosting reads bundles only from folders it searched, given as absolute paths.
            host->searchPathsForPlugins (juce::FileSearchPath (juce::File (NYVEL_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                         false);
            host->findAllTypesForFile (found, NYVEL_LV2_URI);
        }
    }
    if (found.isEmpty())
    {
        error = "no plug-in found";
        return {};
    }
    return manager.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
}
