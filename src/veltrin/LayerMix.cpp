/*
 * Blends layer B into layer A's buffers in place, one sample at a time, with three one-pole glides
 * for the mix, the gain and the swap fade. prepare sets the fade's per-sample fraction for the
 * sample rate. After each processed or skipped block, settleAtA snaps a mix that has glided out to
 * exactly 0, which is what lets isActive report B as off.
 */
#include "veltrin/LayerMix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::veltrin
{
namespace
{
constexpr double kFadeTime = 0.002;  // seconds, time constant of the swap fade
} // namespace

void LayerMix::prepare (double sampleRate) noexcept
{
    mix.settle();
    gain.settle();
    fade.jump (1.0);
    fade.setFraction (OnePole::fractionFor (kFadeTime, sampleRate));
}

void LayerMix::setMixTarget (double target) noexcept
{
    mix.setTarget (std::isnan (target) ? 0.0 : std::clamp (target, 0.0, 1.0));
}

void LayerMix::process (float* left, float* right, const float* bLeft, const float* bRight, int count,
                        double fadeTarget) noexcept
{
    fade.setTarget (fadeTarget);
    for (int i = 0; i < count; ++i)
    {
        // All three glides step once per sample, even when the mix is still, so gain and fade keep
        // time with the audio.
        const double m = mix.next();
        fade.next();
        gain.next();

        // Because lastMix starts at -1, the first sample always computes cos and sin; after that
        // the trig runs only while the mix moves.
        if (m != lastMix)
        {
            const double angle = m * (std::numbers::pi / 2.0);
            cosMix = std::cos (angle);
            sinMix = std::sin (angle);
            lastMix = m;
        }

        const double b = sinMix * gain.value() * fade.value();
        left[i] = static_cast<float> (left[i] * cosMix + bLeft[i] * b);
        right[i] = static_cast<float> (right[i] * cosMix + bRight[i] * b);
    }

    settleAtA();
}

void LayerMix::skipSilence (int count, double fadeTarget) noexcept
{
    fade.setTarget (fadeTarget);
    mix.skip (count);
    fade.skip (count);
    gain.skip (count);
    settleAtA();
}

void LayerMix::settleAtA() noexcept
{
    // Without this jump the one-pole would only approach 0 and never reach it, so B would stay
    // active.
    if (mix.target() <= 0.0 && mix.value() < kSilentMix)
        mix.jump (0.0);
}

} // namespace nyvel::veltrin
