/*
 * Filters the two channels through three biquads each, computed from cookbook formulas. The
 * high-pass and resonance depend only on the sample rate and are set in update. The low-pass
 * follows the smoothed tone value and is recomputed whenever that value moves. Two flags carry
 * state between calls: fresh, set by prepare and cleared by any processing, makes setTone jump
 * instead of glide. Rested lets processSilence skip filtering once every state has decayed.
 */
#include "veltrin/Body.h"

#include "veltrin/EffectGuards.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::veltrin
{

namespace
{
using guards::hostRate;
using guards::safeSample;
using guards::unit;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHighPassHz = 269.0;
constexpr double kHighPassQ = 0.43;
constexpr double kPeakHz = 670.0;
constexpr double kPeakQ = 1.22;
constexpr double kPeakGainDb = 4.0;
constexpr double kLowpassHz = 12763.0; // at the default tone 0.45
constexpr double kLowpassQ = 0.57;
// A glide ends once the tone is within this distance of its target; then it is settled exactly
// onto the target.
constexpr double kToneSnap = 0.0001;
// A ringing state below this (-200 dB) is as good as silence and is cut to it.
constexpr double kRested = 1e-10;
constexpr double kSmoothingSeconds = 0.02;

using Coefficients = std::array<double, 6>; // b0, b1, b2, a0, a1, a2

// Raw, unnormalised coefficients; Biquad::set divides them all by a0.
Coefficients highPass (double w0, double q) noexcept
{
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return { (1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha };
}

Coefficients peak (double w0, double q, double gainDb) noexcept
{
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    // The amplitude factor of the cookbook peak: for +4 dB, a = 10^0.1 ≈ 1.259.
    const double a = std::pow (10.0, gainDb / 40.0);
    return { 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a };
}

Coefficients lowPass (double w0, double q) noexcept
{
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return { (1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha };
}

// 2.5 octaves per unit of tone around the default, never closer than 0.05 × rate to Nyquist.
double lowpassHz (double tone, double sampleRate) noexcept
{
    // Tone 0 gives 12763 × 2^−2.25 ≈ 2683 Hz. Tone 1 asks for about 85.9 kHz, which at 48 kHz is
    // capped at 21.6 kHz.
    return std::min (0.45 * sampleRate, kLowpassHz * std::exp2 ((tone - 0.45) * 5.0));
}
} // namespace

Body::Body() noexcept
{
    // The member default of 48 kHz is prepared here, so the body filters correctly before any host
    // call.
    prepare (sampleRate);
}

void Body::prepare (double rate) noexcept
{
    sampleRate = hostRate (rate);
    tone.settle();
    fresh = true;
    // The glide fraction depends on the rate, so it is set only after the rate has been guarded.
    tone.setFraction (OnePole::fractionFor (kSmoothingSeconds, sampleRate));
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0;
    rested = true;
    // Recomputes all six sections for the new rate, with the low-pass at the tone just settled.
    update();
}

void Body::setTone (double value) noexcept
{
    const double target = unit (value);
    // An unchanged target returns at once and leaves any glide in progress untouched.
    if (std::abs (target - tone.target()) < 1e-9)
        return;

    tone.setTarget (target);
    // While fresh, the tone jumps and the low-pass follows at once, so the first block after
    // prepare starts at the new tone.
    if (fresh)
    {
        tone.settle();
        updateLowpass();
    }
}

void Body::update() noexcept
{
    const auto hp = highPass (kTwoPi * kHighPassHz / sampleRate, kHighPassQ);
    const auto pk = peak (kTwoPi * kPeakHz / sampleRate, kPeakQ, kPeakGainDb);
    for (int channel = 0; channel < 2; ++channel)
    {
        sections[(size_t) channel * 3].set (hp);
        sections[(size_t) channel * 3 + 1].set (pk);
    }
    updateLowpass();
}

void Body::updateLowpass() noexcept
{
    const auto lp = lowPass (kTwoPi * lowpassHz (tone.value(), sampleRate) / sampleRate, kLowpassQ);
    // Sections 2 and 5 are the left and right low-passes; both get the same coefficients.
    sections[2].set (lp);
    sections[5].set (lp);
}

void Body::process (float* left, float* right, int count) noexcept
{
    // The input may hold sound, so the rested shortcut is off until processSilence sees the states
    // decay again.
    rested = false;
    run (left, right, count);
}

bool Body::processSilence (float* left, float* right, int count) noexcept
{
    // Rested: the zeros are not touched. A glide is advanced by the whole block at once and the
    // low-pass is recomputed once per block, not per sample.
    if (rested)
    {
        fresh = false;
        if (! tone.settled())
        {
            tone.skip (count);
            if (std::abs (tone.target() - tone.value()) < kToneSnap)
                tone.settle();
            updateLowpass();
        }
        return true;
    }

    // Not yet rested: the zeros are filtered so the tails ring out, and the block reports false
    // even when it rests on this pass.
    run (left, right, count);
    // All six sections must have both states below −200 dB before they are cut to zero and the
    // body rests.
    const bool rungOut = std::all_of (sections.begin(), sections.end(), [] (const Biquad& s) {
        return std::abs (s.s1) < kRested && std::abs (s.s2) < kRested;
    });
    if (rungOut)
    {
        for (auto& s : sections)
            s.s1 = s.s2 = 0.0;
        rested = true;
    }
    return false;
}

void Body::run (float* left, float* right, int count) noexcept
{
    // Cleared before the null check, so even a skipped or empty block ends the fresh state.
    fresh = false;
    if (left == nullptr || right == nullptr)
        return;

    for (int i = 0; i < count; ++i)
    {
        // While gliding, the low-pass is recomputed every sample; once settled, no coefficients
        // are computed per sample.
        if (! tone.settled())
        {
            tone.next();
            if (std::abs (tone.target() - tone.value()) < kToneSnap)
                tone.settle();
            updateLowpass();
        }

        double l = safeSample (left[i]);
        double r = safeSample (right[i]);
        // Each channel runs in order through high-pass, resonance and low-pass: sections 0 … 2 for
        // left, 3 … 5 for right.
        for (int k = 0; k < 3; ++k)
        {
            l = sections[(size_t) k].run (l);
            r = sections[(size_t) k + 3].run (r);
        }
        left[i] = (float) l;
        right[i] = (float) r;
    }
}

} // namespace nyvel::veltrin
