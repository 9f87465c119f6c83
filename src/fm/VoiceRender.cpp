#include "fm/Patch.h"
#include "fm/Processor.h"
#include "fm/Voice.h"

#include <algorithm>
#include <cmath>

namespace nyvel::fm
{

void Voice::render (float* left, float* right, int from, int to) noexcept
{
    const double rate = processor.internalRate;

    for (int s = from; s < to; ++s)
    {
        for (int c = 3; c >= 0; --c)
            ops[static_cast<std::size_t> (c)].env.advance (1.0, rate);

        // The operators' stereo sum; they contribute nothing yet.
        const double xL = 0.0;
        const double xR = 0.0;

        voiceAmp += voiceAmpStep;
        double a = voiceAmp;
        bool fadeEnded = false;
        if (fade > 0)
        {
            const double r = static_cast<double> (fade) / fadeLength;
            a *= r * r * (3.0 - 2.0 * r);
            fadeEnded = --fade == 0;
        }

        const double outL = xL * a * panL;
        const double outR = xR * a * panR;
        left[s] = static_cast<float> (left[s] + outL);
        right[s] = static_cast<float> (right[s] + outR);
        peak = std::max ({ peak, std::abs (outL), std::abs (outR) });

        if (fadeEnded)
        {
            toIdle();
            return;
        }
    }

    // Tested at the end of each control period rather than of each sub-block, so a note ends on
    // the same sample whatever the block sizes.
    untestedSamples += to - from;
    const double clockAtEnd = processor.sampleClock + (to - from);
    if (std::fmod (clockAtEnd, static_cast<double> (Processor::controlPeriod)) == 0.0)
        endOfNoteTest();
}

void Voice::endOfNoteTest() noexcept
{
    const double periodPeak = peak;
    const double samples = untestedSamples;
    peak = 0.0;
    untestedSamples = 0.0;

    if (gate)
    {
        quietCount = 0.0;
        return;
    }

    bool running = false;
    bool finished = true;
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
    {
        if (((outputMask >> opIndex) & 1u) == 0)
            continue;
        const Env& env = ops[opIndex].env;
        if (env.stage == Env::Idle)
            continue;
        running = true;
        if (env.stage != Env::Release || env.param (EnvField::l3) != 0.0)
            finished = false;
    }

    if (! running)
    {
        toIdle();
        return;
    }

    if (finished && periodPeak < 1e-5)
    {
        quietCount += samples;
        if (quietCount >= 0.05 * processor.internalRate)
            toIdle();
    }
    else
    {
        quietCount = 0.0;
    }
}

} // namespace nyvel::fm
