#include "fm/Patch.h"
#include "fm/Processor.h"
#include "fm/Voice.h"

#include <cmath>

namespace nyvel::fm
{

void Voice::control (int n) noexcept
{
    controlPending = false;
    const double rate = processor.internalRate;
    const Idx& ix = idx();

    // Glide: exponential approach, snapped once inaudibly close.
    if (glideTau > 0.0)
    {
        pitch += (targetPitch - pitch) * (1.0 - std::exp (-n / (glideTau * rate)));
        if (std::abs (targetPitch - pitch) < 0.0001)
        {
            pitch = targetPitch;
            glideTau = 0.0;
        }
    }
    else
    {
        pitch = targetPitch;
    }

    // Musical position of this step on the engine's fixed clock.
    const double time = processor.blockPosition / rate + processor.blockTime;
    const double beats = (time - Processor::beatZeroTime) * Processor::tempo / 60.0;

    lfo[0].advance (block (ix.lfo[0]), n, rate, lfoRateScale[0], Processor::tempo, beats);
    lfo[1].advance (block (ix.lfo[1]), n, rate, lfoRateScale[1], Processor::tempo, beats);
    modEnv[0].advance (n, rate);
    modEnv[1].advance (n, rate);
    pitchEnv.advance (n, rate);
}

} // namespace nyvel::fm
