/*
 * Runs the feeder thread, which makes a pass every 5 ms or when woken. Each pass folds the macro
 * values, any layer-B patch waiting in the mailbox, a requested resend and the bend and tuning
 * settings into one pending update. It offers that update to the ring for the audio thread and
 * frees the patches the engine has retired.
 */
#include "plugin/Feeder.h"

#include <cmath>
#include <memory>

Feeder::Feeder (const std::vector<juce::RangedAudioParameter*>& params,
                std::atomic<nyvel::veltrin::LayerB*>& mailbox,
                const MidiControl& midi,
                UpdateRing& ring,
                nyvel::veltrin::Engine& owner)
    : juce::Thread ("Nyvel Veltrin patches"),
      macroParams (params),
      layerBMailbox (mailbox),
      midiControl (midi),
      updates (ring),
      engine (owner)
{
}

Feeder::~Feeder()
{
    stopThread (2000);
    nyvel::veltrin::Engine::Builder::discard (pending);
}

void Feeder::run()
{
    values.assign (macroParams.size(), 0.0f);
    while (! threadShouldExit())
    {
        pass();
        wake.wait (5);
    }
    nyvel::veltrin::Engine::Builder::discard (pending);
}

void Feeder::pass()
{
    const auto changesSeen = macroChanges.load();
    for (size_t j = 0; j < values.size(); ++j)
        values[j] = macroParams[j]->getValue();
    builder.macros (values, pending);

    // Raised before the mailbox is emptied, so a watcher never sees an empty mailbox and a lowered
    // flag while the patch is held only here.
    if (layerBMailbox.load() != nullptr || resendRequested.load())
        delivering = true;

    if (std::unique_ptr<nyvel::veltrin::LayerB> layerB { layerBMailbox.exchange (nullptr) })
        builder.layerB (layerB->patch, layerB->gain, pending);

    if (resendRequested.exchange (false))
        builder.resend (pending);

    // Tuning becomes cents from 440 Hz, so 442 Hz gives about 7.9.
    builder.globals (midiControl.bendRange.load(), std::log2 (midiControl.tuneHz.load() / 440.0) * 1200.0, pending);

    // A full ring keeps the update here; later changes merge into it.
    if (! pending.empty() && updates.push (std::move (pending)))
        pending = {};
    if (pending.empty())
    {
        delivering = false;
        if (macroChangesServed.exchange (changesSeen) != changesSeen)
            served.signal();
    }

    engine.collectRetired();
}
