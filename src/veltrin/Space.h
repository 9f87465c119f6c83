#pragma once

#include "shared/OnePole.h"

#include <array>
#include <vector>

namespace nyvel::veltrin
{

// The reverb of both layers: a 30 ms mono pre-delay feeding an eight-line feedback delay network
// with a Householder mixing matrix and a one-pole damping low-pass in every feedback path. Works
// in place on float buffers and computes in double. Ready for 48 kHz from construction.
class Space
{
public:
    static constexpr int kNumLines = 8;

    // Allocates the lines; not for the audio thread (nor is prepare()).
    Space();

    // New sample rate (taken into 8 kHz … 768 kHz): empty lines sized for it, the wet target
    // taken at once, and the space marked fresh so the next set() lands without a glide.
    void prepare (double sampleRate);

    // Wet amount 0 … 1 (glides with a 20 ms time constant unless fresh) and size 0 … 1 (decay
    // 0.8 … 6.8 s, damping 9 … 4 kHz, at once); NaN reads 0.
    void set (double mix, double size) noexcept;

    // In place. While the wet amount is and stays at 0 the audio passes untouched and the
    // network is emptied once, so the space later starts without a stale tail. Clears the fresh
    // mark even for an empty block.
    void process (float* left, float* right, int count) noexcept;

    // For a block known to hold only zeros. Until the tail has died away it works as `process`
    // does and returns false; once the whole network holds less than -160 dB it is emptied, and
    // from then on it leaves the zeros alone, moves only the wet glide, and returns true: the
    // output is silent too.
    bool processSilence (float* left, float* right, int count) noexcept;

private:
    void run (float* left, float* right, int count) noexcept;
    bool networkBelow (double level) const noexcept;
    void updateDecay() noexcept;
    void clear() noexcept;

    double sampleRate = 48000.0;
    OnePole mix { 0.0, 0.001 };
    double size = 0.5;
    double damping = 0.5;
    std::array<double, kNumLines> gains {};
    std::array<std::vector<float>, kNumLines> lines;
    std::array<int, kNumLines> lengths {};
    std::array<int, kNumLines> positions {};
    std::array<double, kNumLines> lowpass {};
    std::vector<float> preDelay;
    int preDelayPos = 0;
    bool cleared = false;     // the network holds only zeros
    int quietSamples = 0;     // samples of silent input with a quiet output since the last sound
    bool fresh = false;
};

} // namespace nyvel::veltrin
