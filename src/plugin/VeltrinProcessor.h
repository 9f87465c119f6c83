#pragma once

#include "plugin/Feeder.h"
#include "plugin/MidiControl.h"
#include "plugin/PanicGate.h"
#include "shared/MessageQueue.h"
#include "veltrin/Engine.h"
#include "veltrin/LayerB.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <vector>

// The object the host talks to: parameters, MIDI, the audio block and the threads that feed it.
class VeltrinProcessor : public juce::AudioProcessor
{
public:
    VeltrinProcessor();
    ~VeltrinProcessor() override;

    const juce::String getName() const override { return "Nyvel Veltrin"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override { return 20.0; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Init"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::MidiKeyboardState keyboardState;
    nyvel::veltrin::Engine engine;
    juce::AudioProcessorValueTreeState parameters;
    MidiControl midiControl;

    // Hands a levelled layer-B preset to the feeder; replaces (and frees) one still waiting.
    void offerLayerB (std::unique_ptr<nyvel::veltrin::LayerB> layerB);

private:
    void pushParams() noexcept;
    void dispatch (const juce::MidiMessage& message) noexcept;

    std::vector<juce::RangedAudioParameter*> macroParams;
    std::vector<float> lastValues;
    std::vector<float> spareRight;
    juce::RangedAudioParameter* layerBParam = nullptr;
    PanicGate panicGate;
    // Finished patches from the feeder; the audio thread takes them without locking.
    Feeder::UpdateRing patchQueue;
    std::atomic<nyvel::veltrin::LayerB*> pendingLayerB { nullptr };
    Feeder feeder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinProcessor)
};
