#include "veltrin/LayerMix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::veltrin
{
namespace
{
constexpr double kGlide = 0.002;     // per-sample step of the mix and the gain
constexpr double kFadeTime = 0.002;  // seconds, time constant of the swap fade
} // namespace

void LayerMix::prepare (double sampleRate) noexcept
{
    mix = mixTarget;
    gain = gainTarget;
    fade = 1.0;
    fadeCoef = 1.0 - std::exp (-1.0 / (kFadeTime * sampleRate));
}

void LayerMix::setMixTarget (double target) noexcept
{
    mixTarget = std::isnan (target) ? 0.0 : std::clamp (target, 0.0, 1.0);
}

void LayerMix::process (float* left, float* right, const float* bLeft, const float* bRight, int count,
                        double fadeTarget) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        mix += (mixTarget - mix) * kGlide;
        fade += (fadeTarget - fade) * fadeCoef;
        gain += (gainTarget - gain) * kGlide;

        if (mix != lastMix)
        {
            const double angle = mix * (std::numbers::pi / 2.0);
            cosMix = std::cos (angle);
            sinMix = std::sin (angle);
            lastMix = mix;
        }

        const double b = sinMix * gain * fade;
        left[i] = static_cast<float> (left[i] * cosMix + bLeft[i] * b);
        right[i] = static_cast<float> (right[i] * cosMix + bRight[i] * b);
    }

    if (mixTarget <= 0.0 && mix < kSilentMix)
        mix = 0.0;
}

} // namespace nyvel::veltrin
