#pragma once

// Loads the built VST3 and LV2 binaries through JUCE's own hosting, as a DAW would.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

enum class Format { vst3, lv2 };

inline std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, double sampleRate, int blockSize, juce::String& error)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* host : manager.getFormats())
    {
        if (format == Format::vst3 && host->getName() == "VST3")
            host->findAllTypesForFile (found, NYVEL_VST3_BUNDLE);

        if (format == Format::lv2 && host->getName() == "LV2")
        {
            // The bundle's folder, absolute: the LV2 host only loads bundles from folders it is given.
            const auto bundleFolder = juce::File (NYVEL_LV2_BUNDLE).getParentDirectory();
            host->searchPathsForPlugins (juce::FileSearchPath (bundleFolder.getFullPathName()), false);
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
