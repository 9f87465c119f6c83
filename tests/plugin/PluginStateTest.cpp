/*
 * Tests how the processor's state is saved and restored: parameters, MIDI settings, the layer B
 * preset index with its list-format translation, and an optional edited layer B patch. Helpers
 * convert between the state blob and XML, load states, wait for the layer B worker to settle, and
 * render a fixed phrase so two instances can be compared sample by sample. Truncated, random and
 * malformed states are also loaded, to check that they leave parameters unchanged or fall back to
 * defaults, and that loads made from another thread or in quick succession end with the last
 * state.
 */
#include "Eventually.h"
#include "patch/PatchJson.h"
#include "plugin/VeltrinProcessor.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Returns the blob a host would store for the processor as it is now.
juce::MemoryBlock saved (VeltrinProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Parses a blob written by copyXmlToBinary back into XML. The result is null when the blob holds
// no such data, so callers assert it before use.
std::unique_ptr<juce::XmlElement> document (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock binary (const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}

void load (VeltrinProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

// Polls the layer B worker through eventually until it reports settled. Tests assert the result
// before reading anything the worker produces.
bool workerIdle (VeltrinProcessor& processor)
{
    return eventually ([&] { return processor.bWorker.settled(); });
}

// Returns normalised values in host order, so two whole states can be compared with one equality.
std::vector<float> values (VeltrinProcessor& processor)
{
    std::vector<float> result;
    for (auto* param : processor.getParameters())
        result.push_back (param->getValue());
    return result;
}

// A phrase with layer B alone. Layer B is delivered first; then the engine starts afresh and
// renders the same blocks from the same patches, so two instances holding the same sound
// give the same samples.
std::vector<float> phrase (VeltrinProcessor& processor)
{
    // The parameter is addressed by position, so this relies on the layout keeping "mix" at index
    // 12.
    processor.getParameters()[12]->setValueNotifyingHost (1.0f); // "mix": layer B only
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer none;
    // Blocks keep rendering until layer B is settled and the engine has no swap pending, so the
    // patch is in the engine before the measured render.
    EXPECT_TRUE (eventually ([&] {
        processor.processBlock (buffer, none);
        return processor.isLayerBSettled() && ! processor.engine.isSwapPending();
    }));

    // A second prepare restarts the engine from the same patches. Four silent blocks follow, so
    // both instances start the phrase from the same point.
    processor.prepareToPlay (kRate, kBlock);
    EXPECT_TRUE (eventually ([&] { return processor.isLayerBSettled(); }));
    for (int block = 0; block < 4; ++block)
        processor.processBlock (buffer, none);

    std::vector<float> samples;
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer midi;
        // Each note starts at a sample offset equal to its key, for example key 60 at sample 60.
        // All offsets fall below 512.
        if (block == 0)
            for (int key : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), key);
        // The keys are released at sample 7 of block 25, so blocks 26 to 39 capture the release
        // tail.
        if (block == 25)
            for (int key : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 7);
        processor.processBlock (buffer, midi);
        // Both channels are appended for every block: 40 × 2 × 512 = 40960 samples in all.
        for (int ch = 0; ch < 2; ++ch)
            samples.insert (samples.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
    }
    return samples;
}

// Sum of squares, used only to show that a phrase is not silent.
double energy (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += (double) s * s;
    return sum;
}

// Builds raw XML text under the plug-in's root tag, so tests can write attribute values that
// getStateInformation would never produce.
juce::String stateText (const char* attributes, const char* children)
{
    return juce::String ("<NYVEL_VELTRIN ") + attributes + ">" + children + "</NYVEL_VELTRIN>";
}

// Text that does not parse yields an empty block, which a load must handle like any other broken
// state.
juce::MemoryBlock stateFrom (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    return xml != nullptr ? binary (*xml) : juce::MemoryBlock();
}

// A state as this plug-in writes it, with "layer_b" and optionally a list format and a patch.
juce::MemoryBlock stateWith (int layerB, const char* listFormat, const std::string& patchJson = {})
{
    // Only layer_b is given as a PARAM. The other parameters are absent from the state.
    juce::XmlElement xml ("NYVEL_VELTRIN");
    // A null format leaves b_list out entirely; the translation test labels that case "none".
    if (listFormat != nullptr)
        xml.setAttribute ("b_list", listFormat);
    if (! patchJson.empty())
        xml.setAttribute ("b_patch", juce::String::fromUTF8 (patchJson.c_str()));
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "layer_b");
    param->setAttribute ("value", layerB);
    return binary (xml);
}

int layerBIndex (VeltrinProcessor& processor)
{
    return processor.bWorker.layerBIndex();
}
} // namespace

TEST (PluginState, TheLayerBPatchIsSavedOnlyWhileItDiffersFromItsPresetAndPlaysAgainAfterLoading)
{
    VeltrinProcessor source;
    // A fresh instance saves no b_patch, writes b_list as 2 and includes a MIDI_SETTINGS child.
    ASSERT_TRUE (workerIdle (source));
    auto fresh = document (saved (source));
    ASSERT_NE (fresh, nullptr);
    EXPECT_FALSE (fresh->hasAttribute ("b_patch"));
    EXPECT_EQ (fresh->getIntAttribute ("b_list"), 2);
    EXPECT_NE (fresh->getChildByName ("MIDI_SETTINGS"), nullptr);

    source.bWorker.post ({ BWorker::mutate, layerBIndex (source), {} });
    ASSERT_TRUE (workerIdle (source));
    // One mutation counts as one step, and only from that point does the saved state carry the
    // patch.
    ASSERT_EQ (source.bWorker.steps, 1);
    const auto mutatedState = saved (source);
    // The saved b_patch is exactly the processor's layerBJson string.
    EXPECT_EQ (document (mutatedState)->getStringAttribute ("b_patch").toStdString(), source.layerBJson());

    VeltrinProcessor restored;
    load (restored, mutatedState);
    ASSERT_TRUE (workerIdle (restored));
    // The restored instance also reports one step, so the step count travels with the saved patch.
    EXPECT_EQ (restored.bWorker.steps, 1);
    EXPECT_EQ (restored.layerBJson(), source.layerBJson());

    // The restored patch is heard, not the preset it came from.
    const auto mutatedSound = phrase (source);
    EXPECT_GT (energy (mutatedSound), 1e-3);
    // Exact float equality holds because phrase restarts the engine on identical patches in both
    // instances.
    EXPECT_EQ (phrase (restored), mutatedSound);

    // A reset returns layer B to its preset. The patch then disappears from the saved state and
    // the sound changes.
    source.bWorker.post ({ BWorker::reset, layerBIndex (source), {} });
    ASSERT_TRUE (workerIdle (source));
    EXPECT_FALSE (document (saved (source))->hasAttribute ("b_patch"));
    EXPECT_NE (phrase (source), mutatedSound);

    // Loaded over the restored instance, a state without a patch brings the preset back.
    load (restored, saved (source));
    ASSERT_TRUE (workerIdle (restored));
    // Loading a state without a patch over an edited one clears the steps back to 0.
    EXPECT_EQ (restored.bWorker.steps, 0);
}

TEST (PluginState, ParametersAndMidiSettingsSurviveSaveAndLoad)
{
    VeltrinProcessor source;
    auto& params = source.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost ((float) ((i * 37) % 100) / 100.0f);
    // Set as a loaded project would, so the user's settings file is left alone.
    source.midiControl.fromXml (*juce::parseXML (R"(<MIDI_SETTINGS channel="7" bend="5" tune="435.5" takeover="pickup">)"
                                                 R"(<CC cc="3" param="tone"/><CC cc="90" param="dir_move"/></MIDI_SETTINGS>)"),
                                false);
    const auto state = saved (source);

    VeltrinProcessor restored;
    load (restored, state);
    EXPECT_EQ (values (restored), values (source));
    EXPECT_EQ (restored.midiControl.channel, 7);
    EXPECT_EQ (restored.midiControl.bendRange, 5);
    EXPECT_FLOAT_EQ (restored.midiControl.tuneHz, 435.5f);
    // The takeover mode "pickup" reads back as 1.
    EXPECT_EQ (restored.midiControl.takeover, 1);
    EXPECT_EQ (restored.midiControl.bindings, source.midiControl.bindings);

    // The settings and the state's own attributes do not linger in the parameter tree.
    EXPECT_FALSE (restored.parameters.state.getChildWithName ("MIDI_SETTINGS").isValid());
    EXPECT_FALSE (restored.parameters.state.hasProperty ("b_list"));
    // Re-saving gives the same number of children, so nothing is duplicated on a round trip.
    EXPECT_EQ (document (saved (restored))->getNumChildElements(), document (state)->getNumChildElements());
}

TEST (PluginState, OlderStatesHaveTheirLayerBIndexTranslated)
{
    struct Case { const char* listFormat; int saved; int expected; };
    // count is the size of the full preset list, which makes count - 1 its last valid index.
    const auto count = (int) nyvel::veltrin::veltrinFmPresetsAll().size();
    // Without a format, and for formats "0" and "1", the saved index passes through
    // veltrinLayerBFromOld. An out-of-range index falls back to 33, and format "2" is used as
    // saved.
    const Case cases[] = {
        { nullptr, 40, nyvel::veltrin::veltrinLayerBFromOld (40) },
        { "0", count - 1, nyvel::veltrin::veltrinLayerBFromOld (count - 1) },
        { "1", 5, nyvel::veltrin::veltrinLayerBFromOld (5) },
        { "1", count + 10, 33 },
        { "2", 40, 40 },
        { "2", 7, 7 },
    };
    // One processor is reused for every case, so each load must replace the index left by the
    // previous one.
    VeltrinProcessor processor;
    for (const auto& c : cases)
    {
        load (processor, stateWith (c.saved, c.listFormat));
        EXPECT_EQ (layerBIndex (processor), c.expected) << (c.listFormat != nullptr ? c.listFormat : "none") << " " << c.saved;
    }
}

TEST (PluginState, BrokenStatesChangeNothingAndNeverCrash)
{
    VeltrinProcessor processor;
    // Moving one parameter away from its default means a load that silently reset to defaults
    // would also fail the check.
    processor.getParameters()[3]->setValueNotifyingHost (0.9f);
    const auto real = saved (processor);
    const auto before = values (processor);

    std::vector<juce::MemoryBlock> broken;
    // Every prefix of the real state, from 0 bytes up to one byte short of the whole blob.
    for (size_t length = 0; length < real.getSize(); ++length)
        broken.emplace_back (real.getData(), length);
    // A fixed seed gives the same 50 noise blobs, each under 4000 bytes, on every run.
    juce::Random random (12);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt (4000));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        broken.push_back (noise);
    }
    // A well-formed state from a different root tag must be rejected as a whole, even though it
    // names "tone".
    broken.push_back (stateFrom ("<OTHER_PLUGIN><PARAM id=\"tone\" value=\"0.1\"/></OTHER_PLUGIN>"));

    for (const auto& state : broken)
    {
        load (processor, state);
        // Streaming the size identifies which blob failed.
        ASSERT_EQ (values (processor), before) << state.getSize();
    }
}

TEST (PluginState, HugeOrNonNumericValuesAndUndecodablePatchesFallBack)
{
    VeltrinProcessor processor;
    // Once &quot; is decoded, b_patch is JSON cut off mid-object. The remaining values are
    // non-numeric, beyond float range or infinite.
    load (processor, stateFrom (stateText (R"(b_list="abc" b_patch="{&quot;name&quot;: broken")",
                                           R"(<PARAM id="layer_b" value="abc"/><PARAM id="tone" value="1e300"/>)"
                                           R"(<MIDI_SETTINGS channel="1e400" tune="-inf"/>)")));
    ASSERT_TRUE (workerIdle (processor));
    // The non-numeric layer_b falls back to index 33, the same index used for an out-of-range one.
    EXPECT_EQ (layerBIndex (processor), 33);
    // The parameter at index 3 stays inside the normalised range despite the 1e300 in the state.
    EXPECT_GE (processor.getParameters()[3]->getValue(), 0.0f);
    EXPECT_LE (processor.getParameters()[3]->getValue(), 1.0f);
    EXPECT_EQ (processor.bWorker.steps, 0);
    EXPECT_EQ (processor.layerBJson(), "");
    // With the patch rejected, the worker holds preset 33's own patch, and no user patch is
    // reported.
    EXPECT_EQ (processor.bWorker.jsonAndSteps().first, nyvel::fm::toJson (nyvel::veltrin::veltrinFmPresets()[33].patch));
    EXPECT_EQ (processor.midiControl.channel, 0);
    EXPECT_FLOAT_EQ (processor.midiControl.tuneHz, 440.0f);
}

TEST (PluginState, RestoresBeforePreparingTwiceInARowAndFromAnotherThreadEndWithTheLastState)
{
    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    auto patch = presets[20].patch;
    // The rename makes the second patch's JSON differ from that of preset 20.
    patch.name = "Second";
    const auto first = stateWith (4, "2", nyvel::fm::toJson (presets[10].patch));
    const auto second = stateWith (4, "2", nyvel::fm::toJson (patch));
    const auto plain = stateWith (4, "2");

    VeltrinProcessor processor;
    // The first load runs on another thread and the second on this one, with no wait between them.
    std::thread host ([&] { load (processor, first); });
    host.join();
    load (processor, second);
    ASSERT_TRUE (workerIdle (processor));
    // A loaded patch registers as one step, and it is the second state's patch that wins.
    EXPECT_EQ (processor.bWorker.steps, 1);
    EXPECT_EQ (processor.layerBJson(), nyvel::fm::toJson (patch));

    // Two loads back to back end with the plain state: no steps, and preset 4's own patch.
    load (processor, first);
    load (processor, plain);
    ASSERT_TRUE (workerIdle (processor));
    EXPECT_EQ (processor.bWorker.steps, 0);
    EXPECT_EQ (processor.bWorker.jsonAndSteps().first, nyvel::fm::toJson (presets[4].patch));
}
