#include "veltrin/Ensemble.h"

#include "veltrin/EffectGuards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace nyvel::veltrin
{

namespace
{
using guards::hostRate;
using guards::safeSample;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Sine and cosine of each voice's LFO offset: the left voices sit at 0°, 120° and 240°, the
// right ones 60° further on. With sin (a + p) = sin a · cos p + cos a · sin p a sample needs
// four sines for the twelve tap positions.
struct Offset
{
    double sin, cos;
};
constexpr double kHalfRoot3 = std::numbers::sqrt3 / 2.0;
constexpr std::array<Offset, 3> kLeftOffsets { { { 0.0, 1.0 }, { kHalfRoot3, -0.5 }, { -kHalfRoot3, -0.5 } } };
constexpr std::array<Offset, 3> kRightOffsets { { { kHalfRoot3, 0.5 }, { 0.0, -1.0 }, { -kHalfRoot3, 0.5 } } };

constexpr double kBaseMs = 4.0;
constexpr double kSlowMs = 0.8;  // half the slow sweep at depth 1
constexpr double kFastMs = 0.06; // half the fast shimmer at depth 1
constexpr double kSlowHz = 0.63;
constexpr double kFastHz = 6.9;
constexpr double kMaxDepth = 2.0;
constexpr double kLineSeconds = 0.05;
constexpr size_t kLinePad = 8;
constexpr int kMirrored = 3; // copies of the line's first samples past its end, for the taps
constexpr double kDryCut = 0.7;
constexpr double kWetScale = 1.0 / 1.7;
constexpr double kSilent = 0.0001;
constexpr double kSmoothingSeconds = 0.02;

double clampOrZero (double x, double high) noexcept
{
    return x >= 0.0 ? std::min (x, high) : 0.0;
}

} // namespace

void Ensemble::Sweep::start (double newAngle, double newStep) noexcept
{
    angle = newAngle;
    step = newStep;
    behind = false;
    sin = std::sin (angle);
    cos = std::cos (angle);
    stepSin = std::sin (step);
    stepCos = std::cos (step);
}

void Ensemble::Sweep::skip (int count) noexcept
{
    angle = std::fmod (angle + count * step, kTwoPi);
    behind = true;
}

void Ensemble::Sweep::catchUp() noexcept
{
    if (! behind)
        return;
    sin = std::sin (angle);
    cos = std::cos (angle);
    behind = false;
}

void Ensemble::Sweep::turn() noexcept
{
    angle += step;
    if (angle > kTwoPi)
    {
        angle -= kTwoPi;
        sin = std::sin (angle);
        cos = std::cos (angle);
        return;
    }
    const double nextSin = sin * stepCos + cos * stepSin;
    cos = cos * stepCos - sin * stepSin;
    sin = nextSin;
}

Ensemble::Ensemble()
{
    prepare (sampleRate);
}

void Ensemble::prepare (double rate)
{
    sampleRate = hostRate (rate);
    length = static_cast<int> (kLineSeconds * sampleRate) + static_cast<int> (kLinePad);
    line.assign (static_cast<size_t> (length + kMirrored), 0.0f);
    writePos = 0;
    zerosWritten = static_cast<size_t> (length);
    slow.start (0.0, kTwoPi * kSlowHz / sampleRate);
    fast.start (0.0, kTwoPi * kFastHz / sampleRate);
    mix.settle();
    depth.settle();
    fresh = true;
    const double fraction = OnePole::fractionFor (kSmoothingSeconds, sampleRate);
    mix.setFraction (fraction);
    depth.setFraction (fraction);
}

void Ensemble::set (double newMix, double newDepth) noexcept
{
    mix.setTarget (clampOrZero (newMix, 1.0));
    depth.setTarget (clampOrZero (newDepth, kMaxDepth));
    if (fresh)
    {
        mix.settle();
        depth.settle();
    }
}

void Ensemble::write (double left, double right) noexcept
{
    const float x = (float) ((left + right) * 0.5);
    line[(size_t) writePos] = x;
    if (writePos < kMirrored)
        line[(size_t) (length + writePos)] = x;
}

void Ensemble::advance() noexcept
{
    writePos = writePos + 1 == length ? 0 : writePos + 1;
}

// Catmull-Rom over the four samples around the read position, `delay` samples behind the write.
double Ensemble::tap (double delay) const noexcept
{
    double position = writePos - delay;
    if (position < 0.0)
        position += length;

    // Truncation is the floor here (the position is never negative) and, unlike std::floor on
    // the baseline instruction set, needs no library call.
    const int i = position >= 0.0 ? (int) position : (int) std::floor (position);
    const double t = position - i;
    // The four samples lie in a row: the line's first samples are mirrored past its end.
    int first = i - 1;
    if (first < 0)
        first += length;
    const float* p = line.data() + first;

    const double pm1 = p[0];
    const double p0 = p[1];
    const double p1 = p[2];
    const double p2 = p[3];
    return p0 + 0.5 * (p1 - pm1) * t
         + (pm1 - 2.5 * p0 + 2.0 * p1 - 0.5 * p2) * t * t
         + (0.5 * (p2 - pm1) + 1.5 * (p0 - p1)) * t * t * t;
}

void Ensemble::process (float* left, float* right, int count) noexcept
{
    zerosWritten = 0;
    run (left, right, count);
}

bool Ensemble::processSilence (float* left, float* right, int count) noexcept
{
    if (zerosWritten >= static_cast<size_t> (length))
    {
        skip (count);
        return true;
    }
    run (left, right, count);
    zerosWritten += static_cast<std::size_t> (std::max (count, 0));
    return false;
}

// What `run` does to the state over `count` samples of silence fed into a silent line.
void Ensemble::skip (int count) noexcept
{
    fresh = false;
    if (count <= 0)
        return;
    writePos = static_cast<int> ((static_cast<std::size_t> (writePos) + static_cast<std::size_t> (count))
                                 % static_cast<std::size_t> (length));
    if (mix.target() <= 0.0 && mix.value() < kSilent)
    {
        mix.jump (0.0);
        return;
    }
    depth.skip (count);
    mix.skip (count);
    slow.skip (count);
    fast.skip (count);
}

void Ensemble::run (float* left, float* right, int count) noexcept
{
    fresh = false;
    if (left == nullptr || right == nullptr)
        return;

    if (mix.target() <= 0.0 && mix.value() < kSilent)
    {
        mix.jump (0.0);
        for (int i = 0; i < count; ++i)
        {
            write (safeSample (left[i]), safeSample (right[i]));
            advance();
        }
        return;
    }

    const double ms = 0.001 * sampleRate;
    slow.catchUp();
    fast.catchUp();
    for (int i = 0; i < count; ++i)
    {
        const double l = safeSample (left[i]);
        const double r = safeSample (right[i]);
        write (l, r);

        const double sweep = depth.next();
        const double slowDepth = kSlowMs * ms * sweep;
        const double fastDepth = kFastMs * ms * sweep;
        const double sinSlow = slow.sin, cosSlow = slow.cos;
        const double sinFast = fast.sin, cosFast = fast.cos;
        double wetL = 0.0;
        double wetR = 0.0;
        for (size_t k = 0; k < 3; ++k)
        {
            const auto [sinL, cosL] = kLeftOffsets[k];
            const auto [sinR, cosR] = kRightOffsets[k];
            // The right channel's shimmer runs inverted.
            wetL += tap (kBaseMs * ms + (sinL * cosSlow + cosL * sinSlow + 1.0) * slowDepth
                         + (sinL * cosFast + cosL * sinFast + 1.0) * fastDepth);
            wetR += tap (kBaseMs * ms + (sinR * cosSlow + cosR * sinSlow + 1.0) * slowDepth
                         + (1.0 - (sinR * cosFast + cosR * sinFast)) * fastDepth);
        }

        const double wet = mix.next();
        left[i] = (float) (l * (1.0 - kDryCut * wet) + wetL * wet * kWetScale);
        right[i] = (float) (r * (1.0 - kDryCut * wet) + wetR * wet * kWetScale);

        advance();
        slow.turn();
        fast.turn();
    }
}

} // namespace nyvel::veltrin
