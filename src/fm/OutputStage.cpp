/*
 * Renders stereo output one frame at a time. Each frame takes the decimated or direct mix, then
 * era hold, tilt, chorus, volume glide, DC blocking and soft clipping, in that order. Patch values
 * are read once per block; the filter, hold and decimator states carry across blocks.
 */
#include "fm/OutputStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nyvel::fm
{

namespace
{
// Steps of 1/steps, ties rounded upward.
double quantise (double x, double steps) noexcept
{
    const double scaled = x * steps;
    const double c = std::ceil (scaled);
    // Example: x = 0.25 with 10 steps scales to 2.5 and c = 3. 2.5 is not below 2.5, so the tie
    // goes up to 0.3.
    return (scaled < c - 0.5 ? c - 1.0 : c) / steps;
}

// Transparent up to 0.9, then bends smoothly towards 2.0.
double softClip (double y) noexcept
{
    const double magnitude = std::fabs (y);
    if (magnitude <= 0.9)
        return y;
    // Slope 1 at 0.9 keeps the bend continuous; tanh below 1 keeps magnitudes under 0.9 + 1.1 =
    // 2.0.
    return std::copysign (0.9 + 1.1 * std::tanh ((magnitude - 0.9) / 1.1), y);
}
} // namespace

OutputStage::OutputStage (double rate)
    : tiltCoeff (1.0 - std::exp (-5026.548245743669 / rate)), // one pole at 800 Hz
      volumeCoeff (1.0 - std::exp (-1.0 / (0.01 * rate))),   // 10 ms glide
      dcCoeff (1.0 - 31.41592653589793 / rate),               // 5 Hz corner
      volumeSmoothed (std::numeric_limits<double>::quiet_NaN()),
      chorus (rate)
{
}

void OutputStage::setOversampling (int newFactor) noexcept
{
    const int f = newFactor == 2 ? 2 : 1;
    if (f == factor)
        return;

    factor = f;
    for (auto& d : decimators)
        d.clear();
}

OutputStage::BlockConstants OutputStage::readPatch (const Patch& patch) const noexcept
{
    const auto& ix = idx();
    const auto& v = patch.values;

    BlockConstants k;
    k.era = v[(size_t) ix.era];
    // At era 1, a sample is held for 12 frames and quantised to 2^5 = 32 steps. At era 0 this
    // whole stage is skipped.
    k.eraHold = 11.0 * k.era * k.era + 1.0;
    k.eraSteps = std::exp2 (15.0 - 10.0 * k.era);
    k.tilt = v[(size_t) ix.tilt];
    // Each unit of tilt gives ±4.5 dB in opposite directions, raising the highs and lowering the
    // lows.
    k.highGain = std::pow (10.0, 4.5 * k.tilt / 20.0);
    k.lowGain = std::pow (10.0, -4.5 * k.tilt / 20.0);
    k.volume = v[(size_t) ix.volume];
    k.chorus = chorus.settings (v[(size_t) ix.chorusMix], v[(size_t) ix.chorusRate],
                                v[(size_t) ix.chorusDepth], v[(size_t) ix.chorusSpread]);
    return k;
}

OutputStage::BlockResult OutputStage::process (const Patch& patch, const float* mixL, const float* mixR,
                                               float* left, float* right, int frames) noexcept
{
    const BlockConstants k = readPatch (patch);
    BlockResult result;

    // NaN means no block has run yet, so the first block starts at the patch volume instead of
    // gliding.
    if (std::isnan (volumeSmoothed))
        volumeSmoothed = k.volume;

    // Oversampled mixes decimate a span ahead of the frames that use them.
    constexpr int span = 64;
    std::array<std::array<double, span>, 2> decimated;
    int decimatedFrom = 0;
    int decimatedTo = 0;

    for (int j = 0; j < frames; ++j)
    {
        double x[2];
        if (factor == 2)
        {
            if (j >= decimatedTo)
            {
                // The 2x mix holds two samples per output frame; up to 64 frames are decimated
                // whenever j passes the buffered span.
                const int m = std::min (span, frames - j);
                decimators[0].process (mixL + 2 * j, decimated[0].data(), m);
                decimators[1].process (mixR + 2 * j, decimated[1].data(), m);
                decimatedFrom = j;
                decimatedTo = j + m;
            }
            x[0] = decimated[0][(std::size_t) (j - decimatedFrom)];
            x[1] = decimated[1][(std::size_t) (j - decimatedFrom)];
        }
        else
        {
            x[0] = mixL[j];
            x[1] = mixR[j];
        }

        if (k.era > 0.0)
        {
            eraCounter += 1.0;
            // The counter keeps its remainder, so a fractional hold such as 1.11 (era 0.1)
            // averages out across frames and blocks.
            if (eraCounter >= k.eraHold)
            {
                eraCounter -= k.eraHold;
                eraHeld[0] = quantise (x[0], k.eraSteps);
                eraHeld[1] = quantise (x[1], k.eraSteps);
            }
            x[0] = eraHeld[0];
            x[1] = eraHeld[1];
        }

        if (k.tilt != 0.0)
        {
            for (int c = 0; c < 2; ++c)
            {
                // An 800 Hz one-pole low-pass splits each channel, and the lows and the rest are
                // scaled separately. At tilt 0 they sum back to the input, so the stage is
                // skipped.
                tiltLow[(size_t) c] += (x[c] - tiltLow[(size_t) c]) * tiltCoeff;
                x[c] = (x[c] - tiltLow[(size_t) c]) * k.highGain + tiltLow[(size_t) c] * k.lowGain;
            }
        }

        if (k.chorus.active)
            chorus.process (x[0], x[1], k.chorus);

        if (volumeSmoothed != k.volume)
        {
            volumeSmoothed += (k.volume - volumeSmoothed) * volumeCoeff;
            // Snapping once within 1e-6 lets the equality test above skip the glide after it
            // settles.
            if (std::fabs (k.volume - volumeSmoothed) < 1e-6)
                volumeSmoothed = k.volume;
        }

        double y[2];
        for (int c = 0; c < 2; ++c)
        {
            const double in = x[c] * volumeSmoothed;
            y[c] = in - dcState[(size_t) (2 * c)] + dcCoeff * dcState[(size_t) (2 * c + 1)];
            dcState[(size_t) (2 * c)] = in;
            dcState[(size_t) (2 * c + 1)] = y[c];
        }

        // Whatever went wrong upstream, it ends here: clear every state it may have poisoned.
        if (! std::isfinite (y[0]) || ! std::isfinite (y[1]))
        {
            panicReset();
            decimatedTo = j + 1; // the history is gone: later frames decimate afresh
            result.nonFinite = true;
            y[0] = 0.0;
            y[1] = 0.0;
        }

        left[j] = (float) softClip (y[0]);
        right[j] = (float) softClip (y[1]);
        // The peak is taken after clipping, so it reflects what this stage output.
        result.peak = std::fmax (result.peak, std::fmax (std::fabs (left[j]), std::fabs (right[j])));
    }

    return result;
}

void OutputStage::advanceQuiet (const Patch& patch, int frames) noexcept
{
    // Only the chorus moves on; the era, tilt, DC and volume states stay as they were.
    chorus.advanceSilent (readPatch (patch).chorus, frames);
}

void OutputStage::panicReset() noexcept
{
    eraHeld = {};
    tiltLow = {};
    dcState = {};
    for (auto& d : decimators)
        d.clear();
    chorus.clear();
}

} // namespace nyvel::fm
