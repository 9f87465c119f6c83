#pragma once

#include "patch/Patch.h"

#include <cstdint>
#include <memory>

namespace nyvel::fm
{

// One event for the engine. Producers start from a default record and fill the fields of
// their kind. The record owns the patch of a SetPatch, so it moves rather than copies.
struct Message
{
    enum Kind : std::uint8_t
    {
        NoteOn = 0,
        NoteOff = 1,
        AllNotesOff = 2,
        PitchBend = 4,
        Sustain = 6,
        SetPatch = 11
    };

    std::uint8_t kind = NoteOn;
    double time = 0.0;     // seconds on the owner's clock; only scheduled events use it
    double note = 0.0;     // MIDI note number
    double velocity = 0.0; // 0 to 127; a NoteOn at 0 or below acts as a NoteOff
    double value = 0.0;    // PitchBend amount
    bool on = false;       // Sustain: pedal down
    std::unique_ptr<Patch> patch; // SetPatch: the new patch, handed over to the engine
};

} // namespace nyvel::fm
