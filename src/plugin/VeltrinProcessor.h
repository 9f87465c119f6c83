#pragma once

#include "plugin/BWorker.h"
#include "plugin/Feeder.h"
#include "plugin/KeyboardFeed.h"
#include "plugin/MidiControl.h"
#include "plugin/PanicGate.h"
#include "shared/MessageQueue.h"
#include "veltrin/Engine.h"
#include "veltrin/LayerB.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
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
    // The on-screen keyboard's notes to the audio thread, the host's back to the keyboard.
    KeyboardFeed keyboardFeed { keyboardState };
    nyvel::veltrin::Engine engine;
    juce::AudioProcessorValueTreeState parameters;
    MidiControl midiControl;

    using Job = BWorker::Job;

    // Layer B as a user preset holds it: empty text loads the preset "layer_b" names, any other
    // text is restored as the layer-B patch (the preset's own when it does not decode).
    void restoreLayerB (const std::string& text);

    // The layer-B patch's JSON when it differs from its preset; empty otherwise.
    std::string layerBJson() const;

    // True once the worker is idle with the chosen preset loaded and the feeder has passed
    // everything it was given towards the audio thread, which takes it with its next block.
    bool isLayerBSettled() const;

private:
    void pushParams() noexcept;
    void takePatches() noexcept;
    void awaitMacroPatches (std::uint32_t change) noexcept;
    void dispatch (const juce::MidiMessage& message) noexcept;

    std::vector<juce::RangedAudioParameter*> macroParams;
    std::vector<float> lastValues;
    std::vector<float> spareRight;
    PanicGate panicGate;
    // Finished patches from the feeder; the audio thread takes them without locking.
    Feeder::UpdateRing patchQueue;
    std::atomic<nyvel::veltrin::LayerB*> pendingLayerB { nullptr };
    Feeder feeder;

public:
    // Jobs for layer B (the editor's MUTATE, UNDO and RESET) and its status for the editor.
    BWorker bWorker;

private:
    void applyMidiSettings (const juce::XmlElement& element);
    void awaitLayerB() const;
    static juce::RangedAudioParameter& parameter (juce::AudioProcessorValueTreeState& state, const char* id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinProcessor)
};

// The editor window. It lives in the editor layer above this one (src/ui), which every program
// holding a VeltrinProcessor links.
juce::AudioProcessorEditor* createVeltrinEditor (VeltrinProcessor& processor);
