// The built VST3 and LV2 binaries as a DAW sees them.
#include "ExpectedParameters.h"
#include "HostedPlugins.h"
#include "patch/PatchJson.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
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

// "layer_b" offers every visible preset of the library, by name, in the library's order.
TEST_P (HostedPlugin, LayerBListsTheVisiblePresets)
{
    juce::String error;
    auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* layerB = ourParameters (*plugin, GetParam()).at ("layer_b");

    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    ASSERT_EQ (presets.size(), 124u);
    EXPECT_EQ (layerB->getNumSteps(), 124);
    // LV2 has no value-to-text call for plug-in parameters.
    if (GetParam() != Format::vst3)
        return;
    for (std::size_t k = 0; k < presets.size(); ++k)
        EXPECT_EQ (layerB->getText (static_cast<float> (k) / 123.0f, 100), juce::String::fromUTF8 (presets[k].name.c_str())) << k;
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

namespace
{
constexpr int kPresetCount = 124;

void setLayerB (std::map<juce::String, juce::AudioProcessorParameter*>& params, int index)
{
    params.at ("layer_b")->setValueNotifyingHost ((float) index / (float) (kPresetCount - 1));
}

// A chord on a freshly prepared instance rendering offline, as a bounce does: the plug-in
// waits for layer B before each block, so the first note plays what the parameters chose.
std::vector<float> offlineChord (juce::AudioPluginInstance& plugin)
{
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (48000.0, 512);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 36; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 4)
            for (int key : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 11);
        if (block == 26)
            for (int key : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        if (block >= 4)
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + 512);
    }
    plugin.releaseResources();
    return out;
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float x : samples)
        sum += (double) x * x;
    return std::sqrt (sum / (double) std::max<size_t> (samples.size(), 1));
}

// How far apart two renders are, relative to the louder one.
double distance (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> difference (a.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        difference[i] = a[i] - b[i];
    return rms (difference) / std::max ({ rms (a), rms (b), 1e-12 });
}

// Our own state block with `patchJson` as its layer-B patch; whatever a wrapper appended after
// the block stays as it was.
juce::MemoryBlock withPatch (const juce::MemoryBlock& ours, const juce::String& patchJson)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize());
    if (xml == nullptr)
        return {};
    const auto used = 8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (ours.getData(), 4)) + 1;
    xml->setAttribute ("b_patch", patchJson);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    if (used < ours.getSize())
        changed.append (juce::addBytesToPointer (ours.getData(), used), ours.getSize() - used);
    return changed;
}

// The host's state of the plug-in with `patchJson` put into the plug-in's own state inside it,
// as a state saved after MUTATE would hold it. VST3 hosts keep that state base64-encoded in
// JUCE's host XML, LV2 hosts in a Turtle string property.
juce::MemoryBlock hostStateWithPatch (Format format, const juce::MemoryBlock& hostState, const juce::String& patchJson)
{
    if (format == Format::lv2)
    {
        auto text = hostState.toString();
        const juce::String marker = ":StateString> \"";
        const int start = text.indexOf (marker) + marker.length();
        const int end = text.indexOfChar (start, '"');
        juce::MemoryBlock ours;
        if (start < marker.length() || end < 0 || ! ours.fromBase64Encoding (text.substring (start, end)))
            return {};
        text = text.replaceSection (start, end - start, withPatch (ours, patchJson).toBase64Encoding());
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock ours;
    if (component == nullptr || ! ours.fromBase64Encoding (component->getAllSubText()))
        return {};
    component->deleteAllTextElements();
    component->addTextElement (withPatch (ours, patchJson).toBase64Encoding());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    return changed;
}
} // namespace

TEST_P (HostedPlugin, EachLayerBPresetChosenByTheParameterIsHeard)
{
    juce::String error;
    auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto params = ourParameters (*plugin, GetParam());
    ASSERT_EQ (params.size(), std::size (kExpectedParameters));
    params.at ("mix")->setValueNotifyingHost (1.0f);

    std::vector<std::vector<float>> heard;
    for (int index : { 0, 33, 70, 123 })
    {
        setLayerB (params, index);
        heard.push_back (offlineChord (*plugin));
        EXPECT_GT (rms (heard.back()), 1e-3) << "preset " << index;
    }
    for (size_t i = 0; i < heard.size(); ++i)
        for (size_t j = i + 1; j < heard.size(); ++j)
            EXPECT_GT (distance (heard[i], heard[j]), 0.05) << i << " " << j;
}

TEST_P (HostedPlugin, ASavedLayerBPatchIsHeardAndSurvivesSaveAndLoad)
{
    juce::String error;
    auto reference = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (reference, nullptr) << error;
    auto params = ourParameters (*reference, GetParam());
    ASSERT_EQ (params.size(), std::size (kExpectedParameters));
    params.at ("mix")->setValueNotifyingHost (1.0f);
    setLayerB (params, 90);
    const auto preset90 = offlineChord (*reference);
    setLayerB (params, 10);
    const auto preset10 = offlineChord (*reference);
    ASSERT_GT (distance (preset90, preset10), 0.05);

    // "layer_b" names preset 10, the saved patch is preset 90's sound under another name.
    auto patch = nyvel::veltrin::veltrinFmPresets()[90].patch;
    patch.name = "Kept";
    juce::MemoryBlock presetState;
    reference->getStateInformation (presetState);
    const auto state = hostStateWithPatch (GetParam(), presetState, juce::String::fromUTF8 (nyvel::fm::toJson (patch).c_str()));
    ASSERT_GT (state.getSize(), 0u);

    auto restored = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), (int) state.getSize());
    const auto heard = offlineChord (*restored);
    EXPECT_LT (distance (heard, preset90), 1e-4);

    juce::MemoryBlock saved;
    restored->getStateInformation (saved);
    auto again = loadPlugin (GetParam(), 48000.0, 512, error);
    ASSERT_NE (again, nullptr) << error;
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (offlineChord (*again) == heard);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values (Format::vst3, Format::lv2), formatName);
