#pragma once

#include "shared/OnePole.h"

#include <cstddef>
#include <vector>

namespace nyvel::veltrin
{

// The string ensemble of layer A: three modulated taps per channel from one shared mono delay
// line, 120° apart on a slow 0.63 Hz sweep and a fast 6.9 Hz shimmer around a 4 ms delay; the
// right channel's sweeps run 60° ahead with the shimmer inverted. Works in place on float
// buffers and computes in double. Ready for 48 kHz from construction.
class Ensemble
{
public:
    // Allocates the delay line; not for the audio thread (nor is prepare()).
    Ensemble();

    // New sample rate (taken into 8 kHz … 768 kHz): a fresh 50 ms line, LFOs restarted, the
    // targets taken at once, and the ensemble marked fresh so the next set() lands without a glide.
    void prepare (double sampleRate);

    // Wet amount 0 … 1 and modulation depth 0 … 2 (1 = a 1.6 ms sweep); NaN reads 0. Both glide
    // with a 20 ms time constant unless the ensemble is fresh.
    void set (double mix, double depth) noexcept;

    // In place. While the wet amount is and stays at 0 the audio passes untouched and only the
    // line is fed, so the effect resumes without a gap. Clears the fresh mark even for an
    // empty block.
    void process (float* left, float* right, int count) noexcept;

    // For a block known to hold only zeros. Until the line holds nothing but zeros it works as
    // `process` does and returns false; from then on it leaves the zeros alone, moves only its
    // sweeps and glides, and returns true: the output is silent too.
    bool processSilence (float* left, float* right, int count) noexcept;

private:
    void run (float* left, float* right, int count) noexcept;
    void skip (int count) noexcept;
    void write (double left, double right) noexcept;
    void advance() noexcept;
    double tap (double delay) const noexcept;

    double sampleRate = 48000.0;
    OnePole mix { 0.0, 0.001 };
    OnePole depth { 1.0, 0.001 };
    // A sweep's angle with its sine and cosine, turned by a fixed step each sample: a rotation
    // instead of two library calls a sample, taken exactly from the angle again at each wrap so
    // rounding never gathers for longer than one turn of the sweep.
    struct Sweep
    {
        void start (double angle, double step) noexcept;
        // Moves the angle on by `count` steps; its sine and cosine wait for `catchUp`, so
        // silent blocks call no library function.
        void skip (int count) noexcept;
        void catchUp() noexcept;
        void turn() noexcept;

        double angle = 0.0, step = 0.0;
        double sin = 0.0, cos = 1.0;
        double stepSin = 0.0, stepCos = 1.0;
        bool behind = false;
    };

    Sweep slow;
    Sweep fast;
    std::vector<float> line; // the ring's samples, then copies of its first few
    int length = 0;          // the ring's
    int writePos = 0;
    std::size_t zerosWritten = 0; // samples of silence fed since the last sound
    bool fresh = true;
};

} // namespace nyvel::veltrin
