/*
 * Hosts one VST3 or LV2 instance of the plug-in through JUCE. load finds the plug-in and
 * instantiates it with the render's sample rate and block size. parameters lists the plug-in's own
 * parameters, each with its host id, name, choice labels and current value. For VST3, the string
 * identifiers come from the plug-in's saved state, read once and cached in stateIdentifiers. set
 * resolves a key against that list and writes the matching entry of ownParameters, so both lists
 * must follow the same order. saveState and loadState move the plug-in's state in and out as raw
 * bytes.
 */
#include "render/HostedPlugin.h"

#include "render/PluginLocation.h"

#include <set>

namespace nyvel::render
{
namespace
{
// A location containing "://" or starting with "urn:" is passed to the LV2 host as a URI rather
// than treated as a bundle path.
bool looksLikeUri (const std::string& text)
{
    return text.find ("://") != std::string::npos || text.starts_with ("urn:");
}

// The labels of a discrete parameter, one per step. VST3 asks the plug-in for each step's text.
// JUCE's LV2 metadata puts the labels at normalised positions inside a 0 … steps-1 range, so the
// LV2 host names the steps wrongly: step k's label sits where the host's own normalised value
// is k / (steps-1)², all of them within the first step.
std::vector<std::string> choiceLabels (juce::AudioProcessorParameter& parameter, PluginFormat format)
{
    const auto steps = parameter.getNumSteps();
    // A non-discrete parameter, or one with fewer than two or more than 4096 steps, gets no
    // labels.
    if (! parameter.isDiscrete() || steps < 2 || steps > 4096)
        return {};

    std::vector<std::string> labels;
    if (format == PluginFormat::lv2)
    {
        // With 5 steps, step k is probed at k/16: 0, 0.0625, 0.125, 0.1875, 0.25. These labels are
        // kept only if all of them differ; otherwise the evenly spaced reading below is used.
        const double last = steps - 1;
        for (int i = 0; i < steps; ++i)
            labels.push_back (parameter.getText ((float) (i / (last * last)), 1024).toStdString());
        if (std::set<std::string> (labels.begin(), labels.end()).size() == labels.size())
            return labels;
        labels.clear();
    }
    // Evenly spaced probes: with 5 steps, step k is probed at k/4, giving 0, 0.25, 0.5, 0.75, 1.
    for (int i = 0; i < steps; ++i)
        labels.push_back (parameter.getText ((float) i / (float) (steps - 1), 1024).toStdString());
    return labels;
}

std::string formatName (PluginFormat format)
{
    return format == PluginFormat::vst3 ? "VST3" : "LV2";
}
} // namespace

HostedPlugin::HostedPlugin (PluginFormat format, std::unique_ptr<juce::AudioPluginInstance> instance)
    : pluginFormat (format), plugin (std::move (instance))
{
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (PluginFormat format, const std::string& location, double sampleRate,
                                                  int blockSize, std::string& error)
{
    juce::AudioPluginFormatManager manager;
    if (format == PluginFormat::vst3)
        manager.addFormat (new juce::VST3PluginFormat());
    else
        manager.addFormat (new juce::LV2PluginFormat());
    // Only one format was added, so index 0 is the host for the requested format.
    auto* host = manager.getFormat (0);

    juce::String identifier;
    if (format == PluginFormat::lv2 && looksLikeUri (location))
    {
        identifier = location;
    }
    else
    {
        // The hosts want absolute paths (lilv crashes on relative ones).
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (location));
        if (! bundle.exists())
        {
            error = "plug-in not found: " + bundle.getFullPathName().toStdString();
            return {};
        }
        if (format == PluginFormat::vst3)
        {
            identifier = bundle.getFullPathName();
        }
        else
        {
            const auto manifest = bundle.getChildFile ("manifest.ttl");
            // The plug-in URI is taken from the bundle's manifest.ttl, and an empty result means
            // the manifest names no plug-in.
            identifier = lv2PluginUri (manifest.loadFileAsString().toStdString());
            if (identifier.isEmpty())
            {
                error = bundle.getFullPathName().toStdString() + " is not an LV2 bundle (no plug-in in its manifest.ttl)";
                return {};
            }
            // The bundle's parent folder becomes the LV2 search path, so the host's scan reaches
            // the bundle before its URI is looked up.
            host->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        }
    }

    juce::OwnedArray<juce::PluginDescription> found;
    host->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "could not load " + identifier.toStdString() + " as a " + formatName (format) + " plug-in";
        return {};
    }

    juce::String reason;
    // When a file yields several plug-in types, only the first description is instantiated.
    auto instance = manager.createPluginInstance (*found.getFirst(), sampleRate, blockSize, reason);
    if (instance == nullptr)
    {
        error = "the plug-in " + identifier.toStdString() + " failed to load: " + reason.toStdString();
        return {};
    }
    if (instance->getTotalNumOutputChannels() < 1)
    {
        error = "the plug-in " + identifier.toStdString() + " has no audio output";
        return {};
    }
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (format, std::move (instance)));
}

// Keeps the order of plugin->getParameters() while dropping the bypass parameter and every
// non-automatable one. parameters() and set() both index into this order.
std::vector<juce::AudioProcessorParameter*> HostedPlugin::ownParameters()
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin->getParameters())
    {

        // The VST3 wrapper adds a bypass switch and hidden, non-automatable MIDI controller proxies.
        if (parameter == plugin->getBypassParameter() || ! parameter->isAutomatable())
            continue;
        own.push_back (parameter);
    }
    return own;
}

// A VST3 state is XML tagged VST3PluginState, and its IComponent child holds the plug-in's own
// state in base64. The decoded bytes are searched by identifiersInText. If the XML, the tag, the
// child or the decoding is wrong, the result is an empty list.
std::vector<std::string> HostedPlugin::identifiersFromState()
{
    const auto state = saveState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return {};
    const auto* component = xml->getChildByName ("IComponent");
    juce::MemoryBlock inner;
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
        return {};
    return identifiersInText (std::string_view (static_cast<const char*> (inner.getData()), inner.getSize()));
}

std::vector<ParameterInfo> HostedPlugin::parameters()
{
    std::vector<ParameterInfo> infos;
    for (auto* parameter : ownParameters())
    {
        ParameterInfo info;
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        // A hosted parameter reports its host ID; any other parameter falls back to its index
        // written as text.
        info.hostId = (hosted != nullptr ? hosted->getParameterID() : juce::String (parameter->getParameterIndex())).toStdString();
        if (pluginFormat == PluginFormat::lv2)
            info.id = identifierFromUri (info.hostId);
        info.name = parameter->getName (1024).toStdString();

        info.choices = choiceLabels (*parameter, pluginFormat);
        info.value = parameter->getValue();
        info.valueText = parameter->getCurrentValueAsText().toStdString();
        infos.push_back (std::move (info));
    }

    if (pluginFormat == PluginFormat::vst3)
    {
        // VST3 shows only numbers; the string identifiers are those the plug-in writes into its state.
        if (stateIdentifiers.empty())
            stateIdentifiers = identifiersFromState();
        recoverIdentifiers (infos, stateIdentifiers);
    }
    return infos;
}

bool HostedPlugin::set (const std::string& key, const std::string& valueText, std::string& error)
{
    // The list is rebuilt on each call so the key is matched against current labels and values.
    // The index then addresses ownParameters(), which follows the same order.
    const auto infos = parameters();
    const auto index = findParameter (infos, key, pluginFormat, error);
    float value = 0.0f;
    if (index < 0 || ! normalisedValueFor (infos[(std::size_t) index], valueText, value, error))
        return false;
    ownParameters()[(std::size_t) index]->setValue (value);
    return true;
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

bool HostedPlugin::loadState (const juce::MemoryBlock& state, std::string& error)
{
    bool matches = false;
    // Only the shape of the state is checked before it is handed over. For VST3 that means the XML
    // tag and the IComponent child; for LV2, a mention of the LV2 state namespace.
    if (pluginFormat == PluginFormat::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        matches = xml != nullptr && xml->hasTagName ("VST3PluginState") && xml->getChildByName ("IComponent") != nullptr;
    }
    else
    {
        const auto text = state.toString();
        matches = text.contains ("state:state") || text.contains ("http://lv2plug.in/ns/ext/state#state");
    }
    if (! matches)
    {
        error = std::string (pluginFormat == PluginFormat::vst3 ? "not a VST3" : "not an LV2")
              + " plug-in state (state files are written by --state-out with the same plug-in format)";
        return false;
    }
    // setStateInformation reports nothing back, so true here means only that the state had the
    // right shape.
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

} // namespace nyvel::render
