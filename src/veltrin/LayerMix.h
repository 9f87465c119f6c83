#pragma once

#include "shared/OnePole.h"

namespace nyvel::veltrin
{

// Mixes layer B into layer A with an equal-power law: at mix m, A is scaled by cos(m π/2) and B
// by sin(m π/2), times B's level correction and its swap fade. The mix and the gain glide by
// 0.002 of the distance per sample; the swap fade with a 2 ms time constant. Computes in double.
class LayerMix
{
public:
    // New sample rate: the mix and the gain jump to their targets and the fade is fully open.
    void prepare (double sampleRate) noexcept;

    // 0 = A only, 1 = B only; clamped, NaN reads 0.
    void setMixTarget (double target) noexcept;

    // Level correction of B. The engine passes only finite values of 0 or more.
    void setGainTarget (double target) noexcept { gain.setTarget (target); }

    // Both at once: a new preset switched in while B is silent takes its level without a glide.
    void jumpGain (double value) noexcept { gain.jump (value); }

    // B is heard, or on its way in or out.
    bool isActive() const noexcept { return mix.target() > 0.0 || mix.value() > kSilentMix; }

    // left/right (layer A) = A × cos + B × sin × gain × fade, sample by sample, while the fade
    // moves toward `fadeTarget` (0 closes B for a swap, 1 opens it). Once the mix has settled
    // at A only, it is set to exactly 0 so that B becomes inactive.
    void process (float* left, float* right, const float* bLeft, const float* bRight, int count,
                  double fadeTarget) noexcept;

    // Both layers silent for `count` samples: the sum is silent too, and only the glides and
    // the fade move on, as `process` would move them.
    void skipSilence (int count, double fadeTarget) noexcept;

    double getMix() const noexcept { return mix.value(); }
    double getMixTarget() const noexcept { return mix.target(); }
    double getGain() const noexcept { return gain.value(); }
    double getGainTarget() const noexcept { return gain.target(); }
    double getFade() const noexcept { return fade.value(); }

    static constexpr double kSilentMix = 0.0001;

private:
    void settleAtA() noexcept;

    static constexpr double kGlide = 0.002; // per-sample step of the mix and the gain

    OnePole mix { 0.0, kGlide };
    OnePole gain { 1.0, kGlide };
    OnePole fade { 1.0, 0.01 };

    // cos and sin of the last mix: recomputed only while the mix moves.
    double lastMix = -1.0;
    double cosMix = 1.0;
    double sinMix = 0.0;
};

} // namespace nyvel::veltrin
