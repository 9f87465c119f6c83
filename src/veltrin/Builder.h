#pragma once

#include "patch/Patch.h"
#include "veltrin/Engine.h"
#include "veltrin/LayerBShape.h"

#include <memory>
#include <span>
#include <vector>

namespace nyvel::veltrin
{

// Turns macro values, the layer-B preset and the MIDI tuning settings into finished heap
// patches for the audio thread. Owned and used by the feeder thread only. Every call that
// puts a patch into an update first frees the patch the update held for the same layer.
class Engine::Builder
{
public:
    Builder();

    // The finishing step of every patch that leaves the builder: a heap copy with the MIDI
    // bend range and master tune applied, normalised.
    std::unique_ptr<fm::Patch> own (const fm::Patch& patch) const;

    // Rebuilds layer A when one of its ten macros changed, and reshapes layer B when one of
    // its four knobs or the key mode changed; the first call builds both.
    void macros (std::span<const float> values, PatchUpdate& update);

    // A new layer-B preset with its level correction, which the update carries along. Returns
    // the gain.
    double layerB (const fm::Patch& patch, double gain, PatchUpdate& update);

    // Both layers again from the stored state (after the engine was prepared anew). Nothing
    // before the first `macros` call.
    void resend (PatchUpdate& update);

    // New MIDI settings: bend range in semitones (0 or less keeps each patch's own) and master
    // tune in cents (NaN reads 0). Resends both layers when either changed.
    void globals (int bendRange, double tuneCents, PatchUpdate& update);

    // Frees both patches of an update and leaves it empty.
    static void discard (PatchUpdate& update) noexcept;

private:
    std::vector<float> lastHeavy;
    ShapeKnobs shape { 0.5, 0.5, 0.5, 0.5 };
    int keyMode = 2;
    fm::Patch sourceB;
    double gainB = 1.0;
    bool built = false;
    int bendRange = 0;
    double tuneCents = 0.0;
};

} // namespace nyvel::veltrin
