#pragma once

#include <juce_core/juce_core.h>

// A value read from a user preset file, as this version of the instrument reads it. Files
// written before "layer_b" indexed the offered presets (no "fmt", or "fmt" 1) hold an index
// into the full preset list; it is translated so the file still names the same sound.
double presetValueAsCurrent (const juce::String& parameterId, double value, const juce::XmlElement& fileRoot);
