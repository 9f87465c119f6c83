#pragma once

#include <cmath>

namespace nyvel::veltrin
{

// The last stage of the instrument: a smoothed drive into a tanh soft clipper, so the output
// never leaves -1 … 1. The drive glides by 0.002 of the distance per sample.
class OutputDrive
{
public:
    // From the "volume" knob (2 v², 0.98 at the default). The engine passes finite values only.
    void setTarget (double target) noexcept { driveTarget = target; }

    void process (float* left, float* right, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            drive += (driveTarget - drive) * 0.002;
            left[i] = static_cast<float> (std::tanh (left[i] * drive));
            right[i] = static_cast<float> (std::tanh (right[i] * drive));
        }
    }

    double getDrive() const noexcept { return drive; }
    double getTarget() const noexcept { return driveTarget; }

private:
    double driveTarget = 0.7;
    double drive = 0.7;
};

} // namespace nyvel::veltrin
