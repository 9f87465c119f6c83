#include "veltrin/Space.h"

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
// Line lengths in seconds, shortest first; spread so that their echoes do not pile up.
constexpr std::array<double, Space::kNumLines> kLineSeconds { 0.0297, 0.0371, 0.0411, 0.0437,
                                                              0.0533, 0.0599, 0.0671, 0.0731 };
constexpr double kPreDelaySeconds = 0.03;
constexpr double kInjection = 0.35;
constexpr double kCrossFeed = 0.3;
constexpr double kDryCut = 0.5;
constexpr double kWetGain = 0.45;
constexpr double kSilent = 0.0001;
constexpr double kSmoothingSeconds = 0.02;
// Far below hearing; a dying tail is cut to zero here instead of crawling through denormals,
// which cost many times a normal sample.
constexpr double kFloor = 1e-30;
// A tail that has stayed below this (-160 dB) for the length of the network is over.
constexpr double kTailOver = 1e-8;
} // namespace

Space::Space()
{
    prepare (sampleRate);
}

void Space::prepare (double rate)
{
    sampleRate = hostRate (rate);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        lengths[i] = (int) (kLineSeconds[i] * sampleRate);
        lines[i].assign ((size_t) lengths[i] + 1, 0.0f);
        positions[i] = 0;
        lowpass[i] = 0.0;
    }
    preDelay.assign ((size_t) (kPreDelaySeconds * sampleRate) + 1, 0.0f);
    preDelayPos = 0;
    cleared = true;
    mix.settle();
    fresh = true;
    mix.setFraction (OnePole::fractionFor (kSmoothingSeconds, sampleRate));
    updateDecay();
}

void Space::set (double newMix, double newSize) noexcept
{
    mix.setTarget (unit (newMix));
    size = unit (newSize);
    if (fresh)
        mix.settle();
    updateDecay();
}

// Each line loses 60 dB in the decay time; the damping low-pass falls from 9 kHz to 4 kHz
// as the room grows.
void Space::updateDecay() noexcept
{
    const double decaySeconds = 6.0 * size * size + 0.8;
    for (size_t i = 0; i < lines.size(); ++i)
        gains[i] = std::pow (10.0, -3.0 * (lengths[i] / sampleRate) / decaySeconds);
    damping = 1.0 - std::exp (-2.0 * std::numbers::pi * (9000.0 - 5000.0 * size) / sampleRate);
}

void Space::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    lowpass.fill (0.0);
    std::fill (preDelay.begin(), preDelay.end(), 0.0f);
}

void Space::process (float* left, float* right, int count) noexcept
{
    quietSamples = 0;
    run (left, right, count);
}

bool Space::processSilence (float* left, float* right, int count) noexcept
{
    if (cleared)
    {
        fresh = false;
        mix.skip (count);
        if (mix.target() <= 0.0 && mix.value() < kSilent)
            mix.jump (0.0);
        return true;
    }

    run (left, right, count);
    if (cleared || left == nullptr || right == nullptr)
        return cleared;

    float peak = 0.0f;
    for (int n = 0; n < count; ++n)
        peak = std::max ({ peak, std::abs (left[n]), std::abs (right[n]) });
    quietSamples = peak < kTailOver ? quietSamples + count : 0;

    // A quiet output is the cheap sign; the network itself is looked at only then, and once
    // per network length at most.
    const int networkLength = lengths.back() + static_cast<int> (preDelay.size());
    if (quietSamples >= networkLength)
    {
        if (networkBelow (kTailOver))
        {
            clear();
            cleared = true;
        }
        quietSamples = 0;
    }
    return false;
}

bool Space::networkBelow (double level) const noexcept
{
    const auto below = [level] (double v) { return std::abs (v) < level; };
    for (const auto& line : lines)
        if (! std::all_of (line.begin(), line.end(), below))
            return false;
    return std::all_of (lowpass.begin(), lowpass.end(), below) && std::all_of (preDelay.begin(), preDelay.end(), below);
}

void Space::run (float* left, float* right, int count) noexcept
{
    fresh = false;
    if (left == nullptr || right == nullptr)
        return;

    if (mix.target() <= 0.0 && mix.value() < kSilent)
    {
        mix.jump (0.0);
        if (! cleared)
        {
            clear();
            cleared = true;
        }
        return;
    }

    cleared = false;
    const int preDelaySize = (int) preDelay.size();
    for (int n = 0; n < count; ++n)
    {
        const double l = safeSample (left[n]);
        const double r = safeSample (right[n]);
        const double d = preDelay[(size_t) preDelayPos];
        preDelay[(size_t) preDelayPos] = (float) ((l + r) * 0.5);
        preDelayPos = preDelayPos + 1 == preDelaySize ? 0 : preDelayPos + 1;

        std::array<double, kNumLines> y;
        double sum = 0.0;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            y[i] = lines[i][(size_t) positions[i]];
            sum += y[i];
        }

        const double amount = mix.next();
        const double dry = 1.0 - kDryCut * amount;
        const double wet = kWetGain * amount;

        // Householder reflection I - (2/8)·11ᵀ: lossless mixing, the losses are all in the gains.
        const double m = sum * 0.25;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const double s = lowpass[i] + ((y[i] - m) * gains[i] - lowpass[i]) * damping;
            lowpass[i] = std::abs (s) < kFloor ? 0.0 : s;
            const double input = i % 2 == 0 ? -kInjection * d : kInjection * d;
            lines[i][(size_t) positions[i]] = (float) (lowpass[i] + input);
            positions[i] = positions[i] == lengths[i] ? 0 : positions[i] + 1;
        }

        const double a = y[0] + y[1] + y[2] + y[3];
        const double b = y[4] + y[5] + y[6] + y[7];
        left[n] = (float) (l * dry + wet * (a + kCrossFeed * b));
        right[n] = (float) (r * dry + wet * (kCrossFeed * a + b));
    }
}

} // namespace nyvel::veltrin
