#pragma once

#include "shared/OnePole.h"

#include <array>
#include <cmath>

namespace nyvel::veltrin
{

// The fixed body of the strings (layer A): per channel a high-pass at 269 Hz, a +4 dB resonance
// at 670 Hz and a tone low-pass, three cookbook biquads in series. Works in place on float
// buffers and computes in double. Ready for 48 kHz from construction.
class Body
{
public:
    Body() noexcept;

    // New sample rate (taken into 8 kHz … 768 kHz): clears the filters, takes the tone target
    // at once and marks the body fresh, so the next setTone() also lands without a glide.
    void prepare (double sampleRate) noexcept;

    // The "tone" knob, 0 … 1 (dark … open; NaN reads 0). Glides with a 20 ms time constant
    // unless the body is fresh.
    void setTone (double tone) noexcept;

    // Filters both channels in place; clears the fresh mark even for an empty block.
    void process (float* left, float* right, int count) noexcept;

    // For a block known to hold only zeros. Until the filters have rung out it filters as
    // `process` does and returns false; from then on it leaves the zeros alone, moves only the
    // tone glide, and returns true: the output is silent too.
    bool processSilence (float* left, float* right, int count) noexcept;

private:
    // Transposed direct form II section.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        // Raw cookbook coefficients b0, b1, b2, a0, a1, a2, normalised here by a0.
        void set (const std::array<double, 6>& raw) noexcept
        {
            b0 = raw[0] / raw[3];
            b1 = raw[1] / raw[3];
            b2 = raw[2] / raw[3];
            a1 = raw[4] / raw[3];
            a2 = raw[5] / raw[3];
        }

        // A silent input would leave the states circling among denormals, at many times the
        // cost of a sample; far below any audible level they are cut to zero.
        double run (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            s1 = std::abs (s1) < 1e-30 ? 0.0 : s1;
            s2 = std::abs (s2) < 1e-30 ? 0.0 : s2;
            return y;
        }
    };

    void run (float* left, float* right, int count) noexcept;
    void update() noexcept;
    void updateLowpass() noexcept;

    double sampleRate = 48000.0;
    OnePole tone { 0.45, 0.1 };
    bool fresh = true;
    bool rested = true; // every filter state is zero and the input has been silent since
    std::array<Biquad, 6> sections; // left high-pass, resonance, low-pass; then the right ones
};

} // namespace nyvel::veltrin
