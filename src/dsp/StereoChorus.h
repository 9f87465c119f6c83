#pragma once

#include <vector>

namespace nyvel::dsp
{

// The output stage's stereo chorus: one 20 ms delay line per channel, read by two taps that a
// sine LFO swings symmetrically around a 12 ms centre. The right channel's LFO runs ahead by
// the spread, so the two sides move apart as the spread grows.
class StereoChorus
{
public:
    // Constants for one block, from the patch's chorus fields.
    struct Settings
    {
        bool active = false; // mix > 0; an inactive chorus neither processes nor advances
        double dry = 1.0;
        double wet = 0.0;
        double step = 0.0;   // LFO phase increment per output sample
        double depth = 0.0;  // tap swing in samples
        double offset = 0.0; // right channel's LFO phase lead
    };

    // Allocates both lines; not for the audio thread.
    explicit StereoChorus (double sampleRate);

    Settings settings (double mix, double rate, double depth, double spread) const noexcept;

    // Writes the pair into the lines and replaces it with the dry/wet blend.
    void process (double& left, double& right, const Settings& settings) noexcept;

    // Lets a silent stretch pass through the lines: zeros in, LFO and write position advanced.
    void advanceSilent (const Settings& settings, int frames) noexcept;

    // Empties both lines and restarts the LFO and the write position.
    void clear() noexcept;

    // Samples per line: ceil(20 ms at the sample rate).
    int length() const noexcept { return (int) lineL.size(); }

    // Linearly interpolated sample at a fractional position, wrapped onto the line. Any
    // position, even a non-finite one, yields a sample of the line.
    static double read (const std::vector<double>& line, double position) noexcept;

private:
    void advancePhase (double step) noexcept;

    double sampleRate;
    double centre;
    std::vector<double> lineL, lineR;
    int index = 0;
    double phase = 0.0;
};

} // namespace nyvel::dsp
