#pragma once

#include "fm/DriveTanh.h"
#include "shared/OnePole.h"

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
        // Both channels at once through the voices' tanh (the library's costs tens of cycles a
        // call and has no vector form); each gives the bits it would alone.
        for (int i = 0; i < count; ++i)
        {
            const double gain = drive.next();
            const Pair driven { left[i] * gain, right[i] * gain };
            Pair clipped;
            fm::driveTanh<Pair, PairBits> (driven, clipped);
            left[i] = static_cast<float> (clipped[0]);
            right[i] = static_cast<float> (clipped[1]);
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
    using Pair = double __attribute__ ((vector_size (2 * sizeof (double))));
    using PairBits = long long __attribute__ ((vector_size (2 * sizeof (long long))));

    OnePole drive { 0.7, 0.002 };
    bool fresh = true;
};

} // namespace nyvel::veltrin
