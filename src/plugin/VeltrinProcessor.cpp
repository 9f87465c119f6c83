#include "plugin/VeltrinProcessor.h"

VeltrinProcessor::VeltrinProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

VeltrinProcessor::~VeltrinProcessor() = default;

void VeltrinProcessor::prepareToPlay (double, int) {}

void VeltrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

bool VeltrinProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VeltrinProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void VeltrinProcessor::getStateInformation (juce::MemoryBlock&) {}

void VeltrinProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltrinProcessor();
}
