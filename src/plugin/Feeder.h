#pragma once

#include "plugin/MidiControl.h"
#include "shared/MessageQueue.h"
#include "veltrin/Builder.h"
#include "veltrin/LayerB.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Turns knob changes and new layer-B presets into finished patches for the audio thread and
// frees the patches it has finished with. Wakes every 5 ms, or at once when signalled.
class Feeder : public juce::Thread
{
public:
    using UpdateRing = nyvel::MessageQueue<nyvel::veltrin::Engine::PatchUpdate, 16>;

    // What the feeder reads (the macro parameters, the layer-B mailbox, the MIDI tuning) and
    // what it serves (the update ring to the audio thread, the engine's retired patches).
    Feeder (const std::vector<juce::RangedAudioParameter*>& macroParams,
            std::atomic<nyvel::veltrin::LayerB*>& layerBMailbox,
            const MidiControl& midiControl,
            UpdateRing& updates,
            nyvel::veltrin::Engine& engine);
    ~Feeder() override;

    void run() override;

    juce::WaitableEvent wake;
    std::atomic<bool> resendRequested { false };
    // Raised before a new layer-B patch or a resend is taken in, lowered once the update holding
    // it is in the ring: with the mailbox empty and no resend asked, the audio thread has it all.
    std::atomic<bool> delivering { false };
    // Macro changes the audio thread has seen, and the last of them whose patches are in the
    // ring: a pass that reads `macroChanges` before the knobs builds from values at least that
    // new. `served` is signalled each time `macroChangesServed` moves.
    std::atomic<std::uint32_t> macroChanges { 0 };
    std::atomic<std::uint32_t> macroChangesServed { 0 };
    juce::WaitableEvent served;

private:
    void pass();

    const std::vector<juce::RangedAudioParameter*>& macroParams;
    std::atomic<nyvel::veltrin::LayerB*>& layerBMailbox;
    const MidiControl& midiControl;
    UpdateRing& updates;
    nyvel::veltrin::Engine& engine;
    nyvel::veltrin::Engine::Builder builder;
    nyvel::veltrin::Engine::PatchUpdate pending;
    std::vector<float> values;
};
