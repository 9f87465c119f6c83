#pragma once

#include <cstdint>

namespace nyvel::fm
{

// A voice LFO: seven waves, free-running, tempo-synced or restarted by each note, with a delay
// and a fade-in counted from the note start. Its settings are one 9-value LFO block of the
// patch (see LfoField).
class Lfo
{
public:
    // Called at every non-legato voice start. `beats` and `time` are the musical position and
    // clock time of the start, so free and synced LFOs of all voices share one phase.
    void start (const double* params, double seed, double beats, double time) noexcept;

    // Advances by n samples at `rate` samples per second; `rateScale` multiplies the speed of
    // free and key-synced LFOs. Returns the output. An LFO nothing listens to (`heard` false)
    // still moves its phase, clock and random draws on, which later output depends on, but
    // leaves its wave uncomputed and outputs 0.
    double advance (const double* params, double n, double rate, double rateScale,
                    double tempo, double beats, bool heard = true) noexcept;

    double phase = 0.0;        // 0 to 1
    double value = 0.0;        // last output
    double randCurrent = 0.0;  // S&H level, and the target of the smooth random wave
    double randPrevious = 0.0;
    double elapsed = 0.0;      // seconds since the note started
    std::uint32_t rng = 0;

private:
    double nextRandom() noexcept;
};

// Length in beats of an LFO "division" number, limited to the division table.
double divisionBeats (double division) noexcept;

} // namespace nyvel::fm
