/*
 * Implements the feeder-side patch builder. macros detects changes by comparing the layer-A macro
 * subset with lastHeavy, and the four shape knobs and key mode with their stored values. It then
 * builds patches through Engine::buildPatch or Engine::shapeB. Every result passes through own,
 * which applies the stored bend range and tune. layerB and globals update the stored inputs, and
 * resend rebuilds both layers from them. Resend does nothing until built is set by the first
 * macros call.
 */
#include "veltrin/Builder.h"

#include "veltrin/Macros.h"

#include <algorithm>
#include <cmath>

namespace nyvel::veltrin
{
namespace
{
constexpr double kTuneLimit = 100.0; // cents either way, the range of "voice.tune"

// The values with every macro zeroed that does not shape the layer-A patch, so that a change
// of any other knob compares equal.
std::vector<float> layerAValues (std::span<const float> values)
{
    // Same length as the values, all zero except the layer-A macro slots; a macro index outside
    // the values is skipped.
    std::vector<float> heavy (values.size(), 0.0f);
    for (int i = 0; i < kNumPatchAMacros; ++i)
    {
        const int index = macroIndex (patchAMacro (i));
        if (index >= 0 && static_cast<std::size_t> (index) < values.size())
            heavy[static_cast<std::size_t> (index)] = values[static_cast<std::size_t> (index)];
    }
    return heavy;
}
} // namespace

Engine::Builder::Builder()
    : sourceB (fm::defaultPatch())
{
}

std::unique_ptr<fm::Patch> Engine::Builder::own (const fm::Patch& patch) const
{
    auto copy = std::make_unique<fm::Patch> (patch);

    // Normalised before the fields are written, so that even a short record holds them.
    fm::normalize (*copy);
    // With no bend override and zero master tune, the copy leaves after the single normalisation.
    if (bendRange > 0 || tuneCents != 0.0)
    {
        auto& values = copy->values;
        const fm::Idx& ix = fm::idx();
        if (bendRange > 0)
            values[static_cast<std::size_t> (ix.bendRange)] = bendRange;
        double& tune = values[static_cast<std::size_t> (ix.tune)];
        // Master tune adds to the patch's own tune: 80 cents in the patch plus 30 cents master
        // gives 110, kept at 100.
        tune = std::clamp (tune + tuneCents, -kTuneLimit, kTuneLimit);
        // Normalised again, since the written values may break what the first pass established.
        fm::normalize (*copy);
    }
    return copy;
}

void Engine::Builder::macros (std::span<const float> values, PatchUpdate& update)
{
    std::vector<float> heavy = layerAValues (values);
    if (! built || heavy != lastHeavy)
    {
        // Kept for resend, which therefore builds layer A from this vector with the other macros
        // zeroed, not from the full values.
        lastHeavy = std::move (heavy);
        update.patchA = own (Engine::buildPatch (values));
    }

    const ShapeKnobs newShape = readShapeKnobs (values);
    const int newKeyMode = Engine::keyMode (values);
    if (! built || newShape != shape || newKeyMode != keyMode)
    {
        shape = newShape;
        keyMode = newKeyMode;
        update.patchB = own (Engine::shapeB (sourceB, shape, keyMode));
    }

    built = true;
}

double Engine::Builder::layerB (const fm::Patch& patch, double gain, PatchUpdate& update)
{
    // Kept so that later knob changes and resends reshape from this preset; the new preset is
    // always reshaped at once.
    sourceB = patch;
    gainB = gain;
    update.patchB = own (Engine::shapeB (sourceB, shape, keyMode));
    update.gainB = gain;
    return gain;
}

void Engine::Builder::resend (PatchUpdate& update)
{
    if (! built)
        return;

    update.patchA = own (Engine::buildPatch (lastHeavy));
    update.patchB = own (Engine::shapeB (sourceB, shape, keyMode));
    update.gainB = gainB;
}

void Engine::Builder::globals (int newBendRange, double newTuneCents, PatchUpdate& update)
{
    // Only a non-NaN value is stored, so the difference below is always a number.
    const double cents = std::isnan (newTuneCents) ? 0.0 : newTuneCents;
    // Returns when the bend range matches and the tune moved by less than 1e-9 cents: 12.0 against
    // 12.0000000001 counts as unchanged.
    if (newBendRange == bendRange && ! (std::abs (cents - tuneCents) >= 1e-9))
        return;

    bendRange = newBendRange;
    tuneCents = cents;
    // Before the first macros call nothing is resent, but the new settings are stored and own
    // applies them to the first patches built.
    resend (update);
}

void Engine::Builder::discard (PatchUpdate& update) noexcept
{
    update.patchA.reset();
    update.patchB.reset();
    update.gainB = -1.0;
}

} // namespace nyvel::veltrin
