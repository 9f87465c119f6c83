/*
 * Wires the bar's callbacks so presets carry layer B's patch as UTF-8 text and stored values pass
 * through presetValueAsCurrent.
 */
#include "ui/UserPresetLink.h"

#include "ui/PresetFormat.h"

void linkUserPresets (UserPresetBar& bar, VeltrinProcessor& processor)
{
    bar.getExtra = [&processor] { return juce::String::fromUTF8 (processor.layerBJson().c_str()); };
    bar.loadExtra = [&processor] (const juce::String& text) { processor.restoreLayerB (text.toStdString()); };
    bar.mapValue = presetValueAsCurrent;
}
