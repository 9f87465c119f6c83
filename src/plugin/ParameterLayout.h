#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The mutation direction switches, in parameter order ("dir_bright" …).
inline constexpr const char* kDirectionAxes[] = { "bright", "len", "move", "aggr", "dirt" };

// Names of the layer-B presets the host can choose, in "layer_b" order.
juce::StringArray layerBChoiceNames();

// Everything the host can automate: the 20 macros, "layer_b", "b_amount" and the "dir_" switches.
juce::AudioProcessorValueTreeState::ParameterLayout veltrinMakeLayout();
