/*
 * Second process of the settings-file test: repeatedly rebinds controllers 0–99 to "space", saving
 * to the given file.
 */
#include "SettingsWriter.h"

#include "plugin/MidiControl.h"
#include "plugin/VeltrinProcessor.h"

int writeSettingsRepeatedly (const juce::File& file, int count)
{
    VeltrinProcessor processor;
    MidiControl control (processor, "", "", file);
    for (int i = 0; i < count; ++i)
        control.assign (i % 100, "space");
    return 0;
}
