#include "plugin/VeltrinProcessor.h"

#include "plugin/ParameterLayout.h"
#include "plugin/WholeXml.h"
#include "veltrin/FmPresets.h"
#include "veltrin/Macros.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The format of "layer_b" in every state written: an index into the offered presets.
constexpr int kLayerBListFormat = 2;

// Events the engines take between two renders: each posts up to three messages into rings of
// 255, next to the block's own knob messages. A denser burst at one sample (a host releasing
// every key of every channel on stop, the on-screen keyboard after the audio stood still) is
// split by rendering one sample between its parts, so that no note-off is ever dropped.
constexpr int kEventsPerRender = 40;

// The longest an offline render waits for the layer-B worker or the feeder before a block (a
// MUTATE may run).
constexpr juce::uint32 kOfflineWaitMs = 20000;

// An old state's "layer_b" index; anything that is not a number in range reads as -1, which
// the translation treats like any other index it does not know.
int oldLayerBIndex (const juce::XmlElement& param)
{
    const auto text = param.getStringAttribute ("value").trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789."))
        return -1;
    const double value = text.getDoubleValue();
    if (! std::isfinite (value) || value < 0.0 || value > (double) std::numeric_limits<int>::max())
        return -1;
    return (int) std::lround (value);
}

// The state document, only when the block holds all of it: a truncated state half applied
// would reset every parameter it lost.
std::unique_ptr<juce::XmlElement> readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes) == nullptr)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length > (juce::uint32) (sizeInBytes - 8))
        return {};
    return parseWholeXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, (int) length));
}
} // namespace

VeltrinProcessor::VeltrinProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "NYVEL_VELTRIN", veltrinMakeLayout()),
      midiControl (*this, "TEVRA AUDIO", "Nyvel Veltrin", juce::File()),
      feeder (macroParams, pendingLayerB, midiControl, patchQueue, engine),
      bWorker ({ parameter (parameters, "layer_b"),
                 parameter (parameters, "b_amount"),
                 { &parameter (parameters, "dir_bright"), &parameter (parameters, "dir_len"),
                   &parameter (parameters, "dir_move"), &parameter (parameters, "dir_aggr"),
                   &parameter (parameters, "dir_dirt") },
                 pendingLayerB,
                 feeder.wake,
                 &BWorker::directedSearch,
                 [] (const nyvel::fm::Patch& patch, const std::atomic<bool>& stop) {
                     return nyvel::veltrin::levelled (patch, &stop);
                 } })
{
    for (const auto& macro : nyvel::veltrin::macros())
        macroParams.push_back (parameters.getParameter (macro.id));
    lastValues.assign (macroParams.size(), -1.0f);

    bWorker.startThread (juce::Thread::Priority::low);
    feeder.startThread (juce::Thread::Priority::normal);
    bWorker.post ({ BWorker::select, bWorker.layerBIndex(), {} });
}

VeltrinProcessor::~VeltrinProcessor()
{
    bWorker.stop();
    feeder.stopThread (2000);
    delete pendingLayerB.exchange (nullptr);

    nyvel::veltrin::Engine::PatchUpdate update;
    while (patchQueue.pop (update))
        nyvel::veltrin::Engine::Builder::discard (update);
}

juce::RangedAudioParameter& VeltrinProcessor::parameter (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* param = state.getParameter (id);
    jassert (param != nullptr);
    return *param;
}

void VeltrinProcessor::restoreLayerB (const std::string& text)
{
    if (text.empty())
        bWorker.post ({ BWorker::select, bWorker.layerBIndex(), {} });
    else
        bWorker.post ({ BWorker::restore, bWorker.layerBIndex(), text });
}

std::string VeltrinProcessor::layerBJson() const
{
    auto [json, steps] = bWorker.jsonAndSteps();
    return steps > 0 ? std::move (json) : std::string();
}

bool VeltrinProcessor::isLayerBSettled() const
{
    return bWorker.settled() && pendingLayerB.load() == nullptr && ! feeder.resendRequested.load()
           && ! feeder.delivering.load();
}

void VeltrinProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, std::max (samplesPerBlock, 32));
    panicGate.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    if ((int) spareRight.size() < samplesPerBlock)
        spareRight.resize ((size_t) samplesPerBlock);
    std::fill (lastValues.begin(), lastValues.end(), -1.0f);
    feeder.resendRequested = true;
    feeder.wake.signal();
    pushParams();
}

void VeltrinProcessor::pushParams() noexcept
{
    if (midiControl.panic.exchange (false))
    {
        engine.allNotesOff();
        engine.sustain (false);
        panicGate.panicRequested = true;
    }

    bool changed = false;
    for (size_t j = 0; j < macroParams.size(); ++j)
    {
        const float value = macroParams[j]->getValue();
        if (! (value == lastValues[j]))
        {
            lastValues[j] = value;
            changed = true;
        }
    }
    if (changed)
    {
        engine.setLight (lastValues);
        const auto change = feeder.macroChanges.fetch_add (1) + 1;
        if (isNonRealtime())
            awaitMacroPatches (change);
    }

    takePatches();
}

void VeltrinProcessor::takePatches() noexcept
{
    nyvel::veltrin::Engine::PatchUpdate update;
    while (patchQueue.pop (update))
        engine.applyPatches (update);
}

void VeltrinProcessor::awaitMacroPatches (std::uint32_t change) noexcept
{
    feeder.wake.signal();
    const auto deadline = juce::Time::getMillisecondCounter() + kOfflineWaitMs;
    while (feeder.macroChangesServed.load() != change && feeder.isThreadRunning()
           && juce::Time::getMillisecondCounter() < deadline)
    {
        // A full ring would keep the feeder from serving.
        takePatches();
        feeder.served.wait (1);
    }
}

void VeltrinProcessor::awaitLayerB() const
{
    const auto deadline = juce::Time::getMillisecondCounter() + kOfflineWaitMs;
    while (! isLayerBSettled() && bWorker.isThreadRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
}

void VeltrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // An offline render has time to wait for layer B and for the patches of the knobs it reads,
    // so its first note plays the chosen sound and no knob lands later in one bounce than in
    // another.
    if (isNonRealtime())
        awaitLayerB();
    pushParams();

    const int length = buffer.getNumSamples();

    float* left = buffer.getWritePointer (0);
    float* right = nullptr;
    if (buffer.getNumChannels() >= 2)
        right = buffer.getWritePointer (1);
    else
    {
        // The only allocation the block may make: a mono host sending more than it announced.
        if ((int) spareRight.size() < length)
            spareRight.resize ((size_t) length);
        right = spareRight.data();
    }

    int rendered = 0;
    int eventsSinceRender = 0;
    auto take = [&] (const juce::MidiMessage& message) {
        if (eventsSinceRender == kEventsPerRender && rendered < length)
        {
            engine.render (left + rendered, right + rendered, 1);
            ++rendered;
            eventsSinceRender = 0;
        }
        dispatch (message);
        ++eventsSinceRender;
    };

    keyboardFeed.drain (take);
    for (const auto metadata : midi)
    {
        const int position = std::clamp (metadata.samplePosition, 0, length);
        if (position > rendered)
        {
            engine.render (left + rendered, right + rendered, position - rendered);
            rendered = position;
            eventsSinceRender = 0;
        }
        const auto message = metadata.getMessage();
        if (midiControl.accepts (message.getChannel()))
            keyboardFeed.hostNote (message);
        take (message);
    }
    if (rendered < length)
        engine.render (left + rendered, right + rendered, length - rendered);

    panicGate.process (left, buffer.getNumChannels() >= 2 ? right : nullptr, length);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, length);
}

void VeltrinProcessor::dispatch (const juce::MidiMessage& message) noexcept
{
    if (! midiControl.accepts (message.getChannel()))
        return;

    if (message.isNoteOn())
    {
        panicGate.noteOnSeen = true;
        engine.noteOn (message.getNoteNumber(), message.getVelocity());
    }
    else if (message.isNoteOff())
        engine.noteOff (message.getNoteNumber());
    else if (message.isPitchWheel())
        engine.pitchBend ((message.getPitchWheelValue() - 8192) * 0.0001220703125);
    else if (message.isSustainPedalOn() || message.isSustainPedalOff())
        engine.sustain (message.isSustainPedalOn());
    else if (message.isAllNotesOff() || message.isAllSoundOff())
        engine.allNotesOff();
    else if (message.isController())
        midiControl.push (message.getControllerNumber(), message.getControllerValue());
}

bool VeltrinProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VeltrinProcessor::createEditor()
{
    return createVeltrinEditor (*this);
}

void VeltrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;
    if (const auto [json, steps] = bWorker.jsonAndSteps(); steps > 0)
        xml->setAttribute ("b_patch", juce::String::fromUTF8 (json.data(), (int) json.size()));
    xml->setAttribute ("b_list", kLayerBListFormat);
    xml->addChildElement (midiControl.toXml().release());
    copyXmlToBinary (*xml, destData);
}

void VeltrinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readState (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    const auto bPatch = xml->getStringAttribute ("b_patch").toStdString();
    if (const auto* midi = xml->getChildByName ("MIDI_SETTINGS"))
        applyMidiSettings (*midi);
    xml->deleteAllChildElementsWithTagName ("MIDI_SETTINGS");

    // Older states counted "layer_b" through the full preset list, hidden categories included.
    const double listFormat = xml->getStringAttribute ("b_list", "0").getDoubleValue();
    if (! (listFormat >= kLayerBListFormat))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "layer_b")
                param->setAttribute ("value", nyvel::veltrin::veltrinLayerBFromOld (oldLayerBIndex (*param)));

    // Both belong to this document only; left in the tree they would be saved again after a RESET.
    xml->removeAttribute ("b_patch");
    xml->removeAttribute ("b_list");
    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    // Posted even without a saved patch: a restore still queued from an earlier state must not
    // be the last word when "layer_b" itself did not change.
    const int index = bWorker.layerBIndex();
    if (bPatch.empty())
        bWorker.post ({ BWorker::select, index, {} });
    else
        bWorker.post ({ BWorker::restore, index, bPatch });
}

void VeltrinProcessor::applyMidiSettings (const juce::XmlElement& element)
{
    // The bindings belong to the message thread; a host restoring from elsewhere hands them over.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        midiControl.fromXml (element, false);
        return;
    }
    auto copy = std::make_shared<juce::XmlElement> (element);
    juce::MessageManager::callAsync ([target = juce::WeakReference<MidiControl> (&midiControl), copy]
                                     {
                                         if (auto* control = target.get())
                                             control->fromXml (*copy, false);
                                     });
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltrinProcessor();
}
