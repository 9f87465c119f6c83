#include "ui/PresetFormat.h"

#include "veltrin/FmPresets.h"

#include <cmath>
#include <limits>

double presetValueAsCurrent (const juce::String& parameterId, double value, const juce::XmlElement& fileRoot)
{
    if (parameterId != "layer_b" || fileRoot.getIntAttribute ("fmt", 0) > 1)
        return value;
    // Out of the int range the index names no preset; the translation then picks its fallback.
    const bool usable = std::isfinite (value) && std::abs (value) < (double) std::numeric_limits<int>::max();
    return nyvel::veltrin::veltrinLayerBFromOld (usable ? (int) std::lround (value) : -1);
}
