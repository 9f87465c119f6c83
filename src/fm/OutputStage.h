#pragma once

#include "dsp/Halfband.h"
#include "patch/Patch.h"
#include "dsp/StereoChorus.h"

#include <array>

namespace nyvel::fm
{

// The engine's stereo output stage. It turns the block's voice mix (at the internal rate) into
// output samples: 2:1 decimation when oversampling, then the patch's character effects (era
// lo-fi, tilt, chorus), the smoothed volume, a 5 Hz DC blocker, a non-finite guard and a soft
// clipper that keeps every sample within ±2.0.
//
// The owning engine calls, on its audio thread:
//   process()      once per rendered block, after the voices have been summed;
//   advanceQuiet() instead of process() for a block it skips as silent;
//   panicReset()   as part of its own panic;
//   setOversampling() whenever its oversampling factor may have changed.
// The character fields are read from the patch once per call; nothing here allocates after
// construction.
class OutputStage
{
public:
    struct BlockResult
    {
        float peak = 0.0f;      // largest output magnitude in the block
        bool nonFinite = false; // a sample went non-finite: it was output as 0 and this stage
                                // reset itself there; the owner should still idle its voices
    };

    // Builds every state for one output sample rate; allocates the chorus lines and makes sure
    // the decimator's taps exist.
    explicit OutputStage (double sampleRate);

    // 2 decimates the mix 2:1, anything else takes it as it is. A change of factor clears the
    // decimator history.
    void setOversampling (int factor) noexcept;
    int oversampling() const noexcept { return factor; }

    // Chorus delay line length in samples; the tail the engine waits out before going quiet.
    int chorusLength() const noexcept { return chorus.length(); }

    // Renders `frames` output samples into left/right from mixL/mixR, which hold
    // frames × oversampling() internal-rate samples. `patch` must be normalised.
    BlockResult process (const Patch& patch, const float* mixL, const float* mixR,
                         float* left, float* right, int frames) noexcept;

    // A block skipped as silent: only the chorus moves on (zeros in, while its mix is above 0).
    void advanceQuiet (const Patch& patch, int frames) noexcept;

    // Zeroes the era hold, tilt, DC blocker, decimator history and chorus (lines, LFO, write
    // position). The era counter and the smoothed volume are kept.
    void panicReset() noexcept;

private:
    struct BlockConstants
    {
        double era = 0.0;
        double eraHold = 1.0;
        double eraSteps = 1.0;
        double tilt = 0.0;
        double highGain = 1.0;
        double lowGain = 1.0;
        double volume = 1.0;
        dsp::StereoChorus::Settings chorus;
    };

    BlockConstants readPatch (const Patch& patch) const noexcept;

    double tiltCoeff;
    double volumeCoeff;
    double dcCoeff;
    int factor = 1;

    std::array<dsp::HalfbandDecimator, 2> decimators;
    double eraCounter = 0.0;
    std::array<double, 2> eraHeld {};
    std::array<double, 2> tiltLow {};
    std::array<double, 4> dcState {}; // previous input and output, left then right
    double volumeSmoothed;
    dsp::StereoChorus chorus;
};

} // namespace nyvel::fm
