// Loads the built VST3 and LV2 binaries through JUCE's own hosting, as a DAW would.
#include "ExpectedParameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
enum class Format { vst3, lv2 };

std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, double sampleRate, int blockSize, juce::String& error)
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

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

class HostedPlugin : public testing::TestWithParam<Format>
{
};

TEST_P (HostedPlugin, LoadsAsAStereoInstrumentWithMidiInput)
{
    juce::String error;
    auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (plugin->getName(), "Nyvel Veltrin");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->getPluginDescription().isInstrument);
}

TEST_P (HostedPlugin, RendersAChordAtCommonRatesAndBlockSizes)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        juce::String error;
        auto plugin = loadPlugin (GetParam(), rate, 4096, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (rate, 4096);

        juce::AudioBuffer<float> buffer (2, 4096);
        const int sizes[] = { 1, 4096, 7, 512, 64, 1000, 128, 3 };
        float peak = 0.0f;
        for (int block = 0; block < 64; ++block)
        {
            const int size = sizes[block % std::size (sizes)];
            juce::MidiBuffer midi;
            if (block == 1)
                for (int key : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            if (block == 40)
                for (int key : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, key), size - 1);

            buffer.setSize (2, size, false, false, true);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block;
            peak = std::max (peak, buffer.getMagnitude (0, size));
        }
        EXPECT_GT (peak, 0.01f) << "the chord should sound at " << rate << " Hz";
        EXPECT_LE (peak, 1.0f);
        plugin->releaseResources();
    }
}


// Our parameter id as the host sees it: VST3 hashes it to a number, LV2 makes it a URI.
juce::String hostIdOf (Format format, const juce::String& id)
{
    if (format == Format::vst3)
        return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    return juce::String ("des:") + NYVEL_LV2_URI + ":" + id;
}

// The host's parameters by host id (the VST3 wrapper adds hidden MIDI-controller proxies).
std::map<juce::String, juce::AudioProcessorParameter*> parametersById (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    for (auto* param : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            byId[hosted->getParameterID()] = param;
    return byId;
}

// Only our own parameters, by our ids.
std::map<juce::String, juce::AudioProcessorParameter*> ourParameters (juce::AudioPluginInstance& plugin, Format format)
{
    const auto byHostId = parametersById (plugin);
    std::map<juce::String, juce::AudioProcessorParameter*> ours;
    for (const auto& e : kExpectedParameters)
        if (const auto found = byHostId.find (hostIdOf (format, e.id)); found != byHostId.end())
            ours[e.id] = found->second;
    return ours;
}

TEST_P (HostedPlugin, ExposesEveryParameterWithItsNameDefaultAndText)
{
    juce::String error;
    auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto ours = ourParameters (*plugin, GetParam());
    ASSERT_EQ (ours.size(), std::size (kExpectedParameters));

    for (const auto& e : kExpectedParameters)
    {
        SCOPED_TRACE (e.id);
        auto* param = ours.at (e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_NEAR (param->getValue(), e.defaultValue, 1e-4);
        // LV2 has no value-to-text call for plug-in parameters; its hosts format numbers themselves.
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
        }
    }
}

// A bounce that starts on beat one must sound like the same notes played later: the first
// notes after the instance is created may not depend on anything a background thread delivers.
TEST_P (HostedPlugin, FirstChordAfterCreationSoundsLikeAnyLaterOne)
{
    juce::String error;
    auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto playChord = [&plugin]
    {
        plugin->prepareToPlay (48000.0, 512);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 20; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                for (int key : { 48, 55, 60, 64 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 512);
        }
        plugin->releaseResources();
        return out;
    };

    const auto first = playChord();
    const auto later = playChord();
    ASSERT_GT (*std::max_element (first.begin(), first.end()), 0.01f);
    EXPECT_TRUE (first == later);
}

TEST_P (HostedPlugin, StateRoundTripsThroughTheHost)
{
    juce::String error;
    auto source = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (source, nullptr) << error;
    auto sourceParams = ourParameters (*source, GetParam());
    ASSERT_EQ (sourceParams.size(), std::size (kExpectedParameters));
    float value = 0.1f;
    for (auto& [id, param] : sourceParams)
    {
        // Choices hold only their own steps; set values they can take.
        const int steps = param->getNumSteps();
        const float settable = steps > 1 && steps < 1000 ? std::round (value * (float) (steps - 1)) / (float) (steps - 1) : value;
        param->setValueNotifyingHost (settable);
        value = std::fmod (value + 0.137f, 1.0f);
    }
    // VST3 delivers parameter changes to the processor with the next block, as in a running host.
    source->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    source->processBlock (buffer, midi);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // LV2 hosts learn the restored values from the plug-in's next run.
    restored->prepareToPlay (48000.0, 512);
    restored->processBlock (buffer, midi);
    for (auto& [id, param] : ourParameters (*restored, GetParam()))
        EXPECT_NEAR (param->getValue(), sourceParams.at (id)->getValue(), 1e-4) << id;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values (Format::vst3, Format::lv2), formatName);
