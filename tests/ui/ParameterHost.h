/*
 * Stands in for the instrument's processor in editor tests. It is an AudioProcessor with one
 * stereo output bus whose playback, program and state overrides all do nothing. The only live part
 * is the parameter tree built from veltrinMakeLayout.
 */
#pragma once

#include "plugin/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The instrument's host parameters without its engine and threads: enough for editor parts that
// only read and write parameters.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

    const juce::String getName() const override { return "parameter host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    // It has no editor of its own; tests build the part they check directly on state.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Built after the base class, so the tree registers its parameters on this processor; it keeps
    // no undo manager.
    juce::AudioProcessorValueTreeState state { *this, nullptr, "NYVEL_VELTRIN", veltrinMakeLayout() };
};
