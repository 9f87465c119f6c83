/*
 * Builds the editor as a VeltrinPanel inside ScaledEditor, given the processor and its parameter
 * state.
 */
#include "plugin/VeltrinProcessor.h"
#include "ui/ScaledEditor.h"
#include "ui/VeltrinPanel.h"

juce::AudioProcessorEditor* createVeltrinEditor (VeltrinProcessor& processor)
{
    return new ScaledEditor<VeltrinPanel, VeltrinProcessor> (processor, processor.parameters.state);
}
