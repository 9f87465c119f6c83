/*
 * Accumulates peak and mean-square over every sample passed in, with all channels pooled, and
 * separately counts how many consecutive frames stayed below a threshold. Both keep their state
 * across add calls, so blocks of any size can be fed in.
 */
#include "render/LevelMeter.h"

#include <cmath>
#include <limits>

namespace nyvel::render
{

void LevelMeter::add (const float* const* channelData, int channels, int count)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < count; ++i)
        {
            const float sample = channelData[ch][i];
            const float magnitude = std::fabs (sample);
            // A NaN must not hide behind a max(): it counts as infinitely loud.
            peakLevel = std::isnan (sample) ? std::numeric_limits<float>::infinity() : std::fmax (peakLevel, magnitude);
            sumOfSquares += (double) sample * sample;
        }
    }
    samples += (std::int64_t) channels * count;
}

double LevelMeter::rms() const
{
    // Example: one channel holding 0.5 and -0.5 sums 0.5 over 2 samples, so sqrt(0.25) gives 0.5,
    // about -6.02 dB.
    return samples > 0 ? std::sqrt (sumOfSquares / (double) samples) : 0.0;
}

double LevelMeter::toDecibels (double level)
{
    return level > 0.0 ? 20.0 * std::log10 (level) : -std::numeric_limits<double>::infinity();
}

void SilenceDetector::add (const float* const* channelData, int channels, int count)
{
    for (int i = 0; i < count; ++i)
    {
        bool quiet = true;
        // A frame counts as quiet only if every channel is below the threshold; one loud frame
        // resets the run to zero.
        for (int ch = 0; ch < channels && quiet; ++ch)
            quiet = std::fabs (channelData[ch][i]) < threshold;
        quietRun = quiet ? quietRun + 1 : 0;
    }
}

} // namespace nyvel::render
