#include "plugin/Feeder.h"

#include "plugin/VeltrinProcessor.h"

#include <cmath>
#include <memory>

Feeder::Feeder (VeltrinProcessor& owner) : juce::Thread ("Nyvel Veltrin patches"), processor (owner) {}

Feeder::~Feeder()
{
    stopThread (2000);
    nyvel::veltrin::Engine::Builder::discard (pending);
}

void Feeder::run()
{
    values.assign (processor.macroParams.size(), 0.0f);
    while (! threadShouldExit())
    {
        pass();
        wake.wait (5);
    }
    nyvel::veltrin::Engine::Builder::discard (pending);
}

void Feeder::pass()
{
    for (size_t j = 0; j < values.size(); ++j)
        values[j] = processor.macroParams[j]->getValue();
    builder.macros (values, pending);

    if (std::unique_ptr<nyvel::veltrin::LayerB> layerB { processor.pendingLayerB.exchange (nullptr) })
        builder.layerB (layerB->patch, layerB->gain, pending);

    if (resendRequested.exchange (false))
        builder.resend (pending);

    const auto& midi = processor.midiControl;
    builder.globals (midi.bendRange.load(), std::log2 (midi.tuneHz.load() / 440.0) * 1200.0, pending);

    // A full ring keeps the update here; later changes merge into it.
    if (! pending.empty() && processor.patchQueue.push (std::move (pending)))
        pending = {};

    processor.engine.collectRetired();
}
