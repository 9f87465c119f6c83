#pragma once

#include <cstdint>

namespace nyvel::render
{

// Peak and RMS over everything rendered, all channels together.
class LevelMeter
{
public:
    void add (const float* const* channelData, int channels, int count);

    float peak() const { return peakLevel; }
    double rms() const;

    // Level in dB relative to full scale; silence reads as -inf.
    static double toDecibels (double level);

private:
    float peakLevel = 0.0f;
    double sumOfSquares = 0.0;
    std::int64_t samples = 0;
};

// Tells when the output has stayed below a threshold for long enough to count as silent.
class SilenceDetector
{
public:
    SilenceDetector (float level, std::int64_t holdSamples) : threshold (level), hold (holdSamples) {}

    void add (const float* const* channelData, int channels, int count);

    bool isSilent() const { return quietRun >= hold; }

private:
    float threshold;
    std::int64_t hold;
    std::int64_t quietRun = 0;
};

} // namespace nyvel::render
