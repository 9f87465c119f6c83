/*
 * Runs the gate once per block. A panic request starts muting: gain fades down and stays at zero
 * until a note-on, 50 ms below the silence threshold, or 5 s; then it ramps back up. Both flags
 * are exchanged, so each request counts once.
 */
#include "plugin/PanicGate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSilence = 0.0001f;

float peakOf (const float* left, const float* right, int count) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        peak = std::max (peak, std::abs (left[i]));
        if (right != nullptr)
            peak = std::max (peak, std::abs (right[i]));
    }
    return peak;
}
} // namespace

void PanicGate::process (float* left, float* right, int count) noexcept
{
    // These are durations in samples; at 48 kHz they are 240000 and 2400.
    const auto openAfter = static_cast<int> (sampleRate * 5.0);
    const auto quietFor = static_cast<int> (sampleRate * 0.05);

    if (panicRequested.exchange (false))
    {
        muting = true;
        quietSamples = 0;
        elapsedSamples = 0;
    }

    if (noteOnSeen.exchange (false))
        muting = false;
    else if (muting)
    {
        elapsedSamples += count;
        if (elapsedSamples > openAfter)
        {
            muting = false;
            fadeIn (left, right, count);
            return;
        }
        // Quiet is counted only once gain reaches zero, and peakOf runs before scaling, so it
        // reads the engine's own output.
        if (gain <= 0.0f)
        {
            if (count > 0 && peakOf (left, right, count) >= kSilence)
                quietSamples = 0;
            else if ((quietSamples += count) > quietFor)
            {
                muting = false;
                fadeIn (left, right, count);
                return;
            }
        }
        fadeOut (left, right, count);
        return;
    }

    if (gain < 1.0f)
        fadeIn (left, right, count);
}

void PanicGate::fadeIn (float* left, float* right, int count) noexcept
{
    // At 48 kHz the step is 1/240, so gain climbs from 0 to 1 in 240 samples.
    const auto step = static_cast<float> (1.0 / (sampleRate * 0.005));
    for (int i = 0; i < count; ++i)
    {
        gain = std::min (1.0f, gain + step);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}

void PanicGate::fadeOut (float* left, float* right, int count) noexcept
{
    // At 48 kHz the step is 1/480, so gain takes 480 samples to fall from 1 to 0.
    const auto step = static_cast<float> (1.0 / (sampleRate * 0.01));
    for (int i = 0; i < count; ++i)
    {
        gain = std::max (0.0f, gain - step);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}
