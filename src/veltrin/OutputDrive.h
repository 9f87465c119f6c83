#pragma once

#include "shared/OnePole.h"

#include <cmath>

namespace nyvel::veltrin
{

// The last stage of the instrument: a smoothed drive into a tanh soft clipper, so the output
// never leaves -1 … 1. The drive glides by 0.002 of the distance per sample.
class OutputDrive
{
public:
    // Marks the drive fresh: the next target is taken at once, so a newly prepared instrument
    // starts at its volume instead of gliding there under the first notes.
    void prepare() noexcept { fresh = true; }

    // From the "volume" knob (2 v², 0.98 at the default). The engine passes finite values only.
    void setTarget (double target) noexcept
    {
        drive.setTarget (target);
        if (fresh)
            drive.settle();
    }

    void process (float* left, float* right, int count) noexcept
    {
        fresh = false;
        for (int i = 0; i < count; ++i)
        {
            const double gain = drive.next();
            left[i] = static_cast<float> (std::tanh (left[i] * gain));
            right[i] = static_cast<float> (std::tanh (right[i] * gain));
        }
    }

    // A block known to be silent stays silent (tanh of 0); only the drive moves on.
    void skipSilence (int count) noexcept
    {
        fresh = false;
        drive.skip (count);
    }

    double getDrive() const noexcept { return drive.value(); }
    double getTarget() const noexcept { return drive.target(); }

private:
    OnePole drive { 0.7, 0.002 };
    bool fresh = true;
};

} // namespace nyvel::veltrin
