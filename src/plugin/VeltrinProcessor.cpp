#include "plugin/VeltrinProcessor.h"

#include "plugin/ParameterLayout.h"
#include "veltrin/Macros.h"

#include <algorithm>
#include <cmath>

namespace
{
// The longest an offline render waits for the layer-B worker before a block (a MUTATE may run).
constexpr juce::uint32 kOfflineWaitMs = 20000;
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
                 &BWorker::directedSearch })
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
        engine.setLight (lastValues);

    nyvel::veltrin::Engine::PatchUpdate update;
    while (patchQueue.pop (update))
        engine.applyPatches (update);
}

void VeltrinProcessor::awaitLayerB() const
{
    const auto deadline = juce::Time::getMillisecondCounter() + kOfflineWaitMs;
    while (! isLayerBSettled() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
}

void VeltrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // An offline render has time to wait for layer B, so its first note plays the chosen sound.
    if (isNonRealtime())
        awaitLayerB();
    pushParams();

    const int length = buffer.getNumSamples();
    keyboardState.processNextMidiBuffer (midi, 0, length, true);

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
    for (const auto metadata : midi)
    {
        const int position = std::clamp (metadata.samplePosition, 0, length);
        if (position > rendered)
        {
            engine.render (left + rendered, right + rendered, position - rendered);
            rendered = position;
        }
        dispatch (metadata.getMessage());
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
    return new juce::GenericAudioProcessorEditor (*this);
}

void VeltrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VeltrinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltrinProcessor();
}
