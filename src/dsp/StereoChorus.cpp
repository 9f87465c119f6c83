/*
 * A per-sample stereo chorus. settings turns the patch fields into per-block constants. process
 * writes the incoming pair at the shared write index, advances the one LFO phase, reads two
 * interpolated taps per channel and blends the result with the dry signal. Both lines share the
 * index and the phase, so the channels stay aligned. advanceSilent keeps them moving through
 * silence so that audio resumes where it would have been, and clear resets both lines.
 */
#include "dsp/StereoChorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::dsp
{

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// Never empty, and bounded for absurd rates, so reads always have a sample to land on.
size_t lineLength (double sampleRate)
{
    const double samples = std::ceil (sampleRate * 20.0 / 1000.0);
    // At 48 kHz the line holds ceil(960) = 960 samples. Rates that give less than one sample
    // (including NaN) get 1 sample, and huge rates stop at 4194304.
    return samples >= 1.0 ? (size_t) std::min (samples, 4194304.0) : 1;
}
} // namespace

// The centre is 12 ms, which is 576 samples at 48 kHz. With depth 1 the swing is 288 samples, so
// the taps range from 288 to 864 samples back, inside a 960-sample line.
StereoChorus::StereoChorus (double rate)
    : sampleRate (rate),
      centre (0.012 * rate),
      lineL (lineLength (rate), 0.0),
      lineR (lineL.size(), 0.0)
{
}

StereoChorus::Settings StereoChorus::settings (double mix, double rate, double depth, double spread) const noexcept
{
    Settings s;
    s.active = mix > 0.0;
    // An equal-power blend: mix 0.5 gives dry = wet ≈ 0.707, and mix 1 leaves almost no dry
    // signal.
    s.dry = std::cos (mix * std::numbers::pi / 2.0);
    s.wet = std::sin (mix * std::numbers::pi / 2.0);
    s.step = rate * twoPi / sampleRate;
    s.depth = depth * 0.006 * sampleRate;
    s.offset = spread * std::numbers::pi / 2.0;
    return s;
}

void StereoChorus::process (double& left, double& right, const Settings& s) noexcept
{
    const int i = index;
    lineL[(size_t) i] = left;
    lineR[(size_t) i] = right;
    advancePhase (s.step);

    const double swingL = std::sin (phase) * s.depth;
    const double swingR = std::sin (phase + s.offset) * s.depth;
    // The two taps sit symmetrically, swing samples either side of the centre. Their average is
    // the wet signal for that channel.
    const double wetL = (read (lineL, i - (centre + swingL)) + read (lineL, i - (centre - swingL))) / 2.0;
    const double wetR = (read (lineR, i - (centre + swingR)) + read (lineR, i - (centre - swingR))) / 2.0;

    // The index advances only after the reads, which are measured back from the sample just
    // written at i.
    index = i + 1 == length() ? 0 : i + 1;
    left = left * s.dry + wetL * s.wet;
    right = right * s.dry + wetR * s.wet;
}

void StereoChorus::advanceSilent (const Settings& s, int frames) noexcept
{
    if (! s.active)
        return;

    for (int j = 0; j < frames; ++j)
    {
        lineL[(size_t) index] = 0.0;
        lineR[(size_t) index] = 0.0;
        advancePhase (s.step);
        index = index + 1 == length() ? 0 : index + 1;
    }
}

void StereoChorus::clear() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0);
    std::fill (lineR.begin(), lineR.end(), 0.0);
    index = 0;
    phase = 0.0;
}

double StereoChorus::read (const std::vector<double>& line, double position) noexcept
{
    const int n = (int) line.size();
    double p = position;

    if (p < 0.0 || p > n - 1)
    {
        // A slightly negative position needs only one wrap: with n = 960, p = −10.5 becomes 949.5.
        if (p >= -n && p < -1e-300)
            p += n;
        else
            p -= std::floor (p / n) * n;
    }

    // A tiny negative position plus n can round to exactly n (the same place as 0), and huge or
    // NaN positions have no meaningful remainder; all of them read from the start of the line.
    if (! (p >= 0.0 && p < n))
        p = 0.0;

    const int k = (int) p;
    // A position past the last sample interpolates towards sample 0. For example, with n = 960, p
    // = 959.5 mixes line[959] and line[0].
    const int next = k + 1 == n ? 0 : k + 1;
    const double a = line[(size_t) k];
    return a + (line[(size_t) next] - a) * (p - k);
}

void StereoChorus::advancePhase (double step) noexcept
{
    phase += step;
    // A single subtraction keeps the phase below 2π only while the step is below 2π.
    if (phase >= twoPi)
        phase -= twoPi;
}

} // namespace nyvel::dsp
