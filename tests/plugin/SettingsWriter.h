#pragma once

#include <juce_core/juce_core.h>

// The other process of the settings-file test: saves MIDI settings to `file` `count` times
// with changing bindings. Returns the process's exit code.
int writeSettingsRepeatedly (const juce::File& file, int count);
