#pragma once

#include "banks/WaveBanks.h"
#include "fm/InstructionSet.h"
#include "fm/Xorshift.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace nyvel::fm
{

// What the voices of one engine read from it: the rates, where the current block stands on the
// clock, the engine-wide controllers, the wave banks and the engine's random generator. The
// engine owns it and keeps it current; the voices never see the engine itself.
struct VoiceContext
{
    double sampleRate = 48000.0;
    double internalRate = 48000.0;
    double sampleClock = 0.0;   // internal samples since construction: the control grid
    double blockTime = 0.0;     // clock time of the current block's first sample
    double blockPosition = 0.0; // internal-rate position of the current sub-block
    double noteCount = 0.0;     // notes started so far; spreads the voices' LFO phases
    double bend = 0.0;          // pitch bend, -1 … 1
    std::array<double, 8> macroValues {};
    std::vector<std::shared_ptr<const Bank>> banks;
    std::uint32_t rngState = 0x2545F491u;
    InstructionSet instructions = widestInstructionSet();

    double rand() noexcept { return xorshiftBipolar (rngState); }
};

} // namespace nyvel::fm
