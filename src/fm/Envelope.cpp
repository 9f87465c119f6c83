#include "fm/Envelope.h"

#include "patch/Patch.h"

#include <algorithm>
#include <cmath>

namespace nyvel::fm
{
namespace
{
// fmod (elapsed, 64) == 0 for the stage clock, without the library call: the clock counts whole
// samples, so only whole multiples of 64 qualify.
bool onResyncPoint (double elapsed) noexcept
{
    if (! (elapsed >= 0.0 && elapsed < 4.0e15))
        return std::fmod (elapsed, 64.0) == 0.0;
    const auto whole = static_cast<long long> (elapsed);
    return static_cast<double> (whole) == elapsed && (whole & 63) == 0;
}

// How many of the whole steps after `elapsed` are certain to miss a resync point and to move the
// clock by exactly one: up to the next multiple of 64 for a whole clock, as many as a chunk
// holds for a fractional one, none outside the range where the clock counts exactly.
int stepsBeforeResync (double elapsed) noexcept
{
    if (! (elapsed >= 0.0 && elapsed < 4.0e15))
        return 0;
    const auto whole = static_cast<long long> (elapsed);
    if (static_cast<double> (whole) != elapsed)
        return 1 << 30;
    return 63 - static_cast<int> (whole & 63);
}
} // namespace

void Env::bind (const double* block) noexcept
{
    params = block;
    lengthValid = false;
    lastElapsed = -1.0;
}

void Env::start (const double* block, double strumSeconds) noexcept
{
    bind (block);
    gateOn = true;
    extraDelay = strumSeconds;
    if (param (EnvField::retrigger) != 0.0)
        level = param (EnvField::l0);
    enter (param (EnvField::delay) + extraDelay > 0.0 ? Delay : Attack);
}

void Env::release() noexcept
{
    if (stage == Idle)
        return;
    gateOn = false;
    enter (Release);
}

void Env::toIdle() noexcept
{
    stage = Idle;
    gateOn = false;
    level = param (EnvField::l3);
}

void Env::resetTo (const double* block) noexcept
{
    bind (block);
    stage = Idle;
    gateOn = false;
    level = param (EnvField::l0);
}

void Env::enter (int newStage) noexcept
{
    stage = newStage;
    elapsed = 0.0;
    segStart = level;
}

double Env::segLength (double rate) noexcept
{
    if (lengthValid && lengthStage == stage && lengthRate == rate && lengthExtraDelay == extraDelay)
        return length;

    double seconds = 0.0;
    switch (stage)
    {
        case Delay:  seconds = param (EnvField::delay) + extraDelay; break;
        case Attack: seconds = param (EnvField::attack); break;
        case Hold:   seconds = param (EnvField::hold); break;
        case Decay:  seconds = param (EnvField::decay); break;
        default:     seconds = param (EnvField::release); break;
    }

    // Rounded half up; zero, negative and NaN times all take the one-sample minimum.
    const double samples = std::floor (seconds * rate + 0.5);
    length = samples >= 1.0 ? samples : 1.0;
    lengthValid = true;
    lengthStage = stage;
    lengthRate = rate;
    lengthExtraDelay = extraDelay;
    return length;
}

double Env::shape (double curve, double segmentLength) noexcept
{
    const double x = std::min (elapsed / segmentLength, 1.0);
    if (! (std::abs (curve) >= 0.001))
        return x;

    if (curve != cachedCurve || segmentLength != cachedLength)
    {
        cachedCurve = curve;
        cachedLength = segmentLength;
        cachedNorm = 1.0 / (1.0 - std::exp (-curve));
        cachedFactor = std::exp (-curve / segmentLength);
        lastElapsed = -1.0;
    }

    // Stepping the exponential by one factor per sample; recomputed exactly every 64 samples
    // so the running product cannot drift.
    double e;
    if (elapsed == lastElapsed + 1.0 && ! onResyncPoint (elapsed))
        e = lastExp * cachedFactor;
    else
        e = std::exp (-curve * x);

    lastExp = e;
    lastElapsed = elapsed;
    return (1.0 - e) * cachedNorm;
}

// A held level follows a changed "sustain" (a knob turned while the key is down) with a 5 ms
// glide instead of a jump, which would click. Reaching sustain from the decay needs no glide.
double Env::glideToSustain (double n, double rate) noexcept
{
    const double target = param (EnvField::sustain);
    if (level == target)
        return level;

    if (rate != glideRate)
    {
        glideRate = rate;
        glideFactor = std::exp (-1.0 / (0.005 * std::max (rate, 1.0)));
    }
    level = target + (level - target) * (n == 1.0 ? glideFactor : std::pow (glideFactor, n));
    if (std::abs (level - target) < 1e-7 || ! std::isfinite (level))
        level = target;
    return level;
}

double Env::advance (double n, double rate) noexcept
{
    while (n > 0.0)
    {
        if (stage == Idle)
            return level;

        if (stage == Sustain)
        {
            glideToSustain (n, rate);
            if (param (EnvField::loop) == 0.0 || ! gateOn)
                return level;
            enter (Attack);
            continue;
        }

        const double segment = segLength (rate);
        const double d = std::max (std::min (segment - elapsed, n), 0.0);
        elapsed += d;
        n -= d;
        const bool ended = elapsed >= segment;

        switch (stage)
        {
            case Delay:
                if (ended)
                    enter (Attack);
                break;

            case Attack:
            {
                const double target = param (EnvField::l1);
                level = segStart + (target - segStart) * shape (param (EnvField::attackCurve), segment);
                if (ended)
                {
                    level = target;
                    enter (param (EnvField::hold) > 0.0 ? Hold : Decay);
                }
                break;
            }

            case Hold:
                level = param (EnvField::l1);
                if (ended)
                    enter (Decay);
                break;

            case Decay:
            {
                const double target = param (EnvField::sustain);
                level = segStart + (target - segStart) * shape (param (EnvField::decayCurve), segment);
                if (ended)
                {
                    level = target;
                    enter (Sustain);
                }
                break;
            }

            default:
            {
                const double target = param (EnvField::l3);
                level = segStart + (target - segStart) * shape (param (EnvField::releaseCurve), segment);
                if (ended)
                {
                    level = target;
                    enter (Idle);
                    return level;
                }
                break;
            }
        }
    }
    return level;
}

void Env::advanceSamples (double* levels, int n, double rate) noexcept
{
    int j = 0;
    while (j < n)
    {
        const bool held = stage == Sustain && (! gateOn || param (EnvField::loop) == 0.0);
        if (held || stage == Idle)
        {
            if (held)
                for (; j < n && level != param (EnvField::sustain); ++j)
                    levels[j] = glideToSustain (1.0, rate);
            for (; j < n; ++j)
                levels[j] = level;
            return;
        }

        if (stage == Attack || stage == Decay || stage == Release)
        {
            const double segment = segLength (rate);
            const int curveField = stage == Attack  ? EnvField::attackCurve
                                 : stage == Decay   ? EnvField::decayCurve
                                                    : EnvField::releaseCurve;
            const int targetField = stage == Attack ? EnvField::l1
                                  : stage == Decay  ? EnvField::sustain
                                                    : EnvField::l3;
            const double curve = param (curveField);
            const double target = param (targetField);

            // Whole steps that stay inside the segment; the one that ends it takes advance().
            // The first goes through shape(), which sets up the segment's exponential; the rest
            // follow shape()'s steps with the state kept at hand.
            if (j < n && elapsed + 1.0 < segment)
            {
                elapsed += 1.0;
                level = segStart + (target - segStart) * shape (curve, segment);
                levels[j++] = level;
            }
            if (std::abs (curve) >= 0.001)
            {
                const double span = target - segStart;
                const double from = segStart;
                const double factor = cachedFactor;
                const double norm = cachedNorm;
                double t = elapsed;
                double previous = lastElapsed;
                double e = lastExp;
                double value = level;
                while (j < n && t + 1.0 < segment)
                {
                    t += 1.0;
                    e = t == previous + 1.0 && ! onResyncPoint (t) ? e * factor
                                                                  : std::exp (-curve * std::min (t / segment, 1.0));
                    previous = t;
                    value = from + span * ((1.0 - e) * norm);
                    levels[j++] = value;

                    // The steps up to the next resync point are plain multiplications; counted
                    // once here, they need no test of the clock each.
                    for (int run = stepsBeforeResync (t); run > 0 && j < n && t + 1.0 < segment; --run)
                    {
                        t += 1.0;
                        e *= factor;
                        value = from + span * ((1.0 - e) * norm);
                        levels[j++] = value;
                    }
                    previous = t;
                }
                elapsed = t;
                lastElapsed = previous;
                lastExp = e;
                level = value;
            }
            else
            {
                for (; j < n && elapsed + 1.0 < segment; ++j)
                {
                    elapsed += 1.0;
                    level = segStart + (target - segStart) * shape (curve, segment);
                    levels[j] = level;
                }
            }
            if (j == n)
                return;
        }

        levels[j++] = advance (1.0, rate);
    }
}

} // namespace nyvel::fm
