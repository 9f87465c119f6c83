/*
 * Computes a voice LFO's output. start seeds the random generator from the seed, zeroes the clock
 * and sets the phase from key sync, the beat position or clock time. advance then moves the phase
 * once per call, draws a new random level whenever a cycle ends, scales by the delay and fade, and
 * shapes one of seven waves. advance reads the generator state, random levels and clock that start
 * sets. The helpers in the unnamed namespace turn the seed into a nonzero generator state and
 * clamp wave and division numbers to their tables.
 */
#include "fm/Lfo.h"

#include "patch/Catalogue.h"
#include "patch/Patch.h"
#include "fm/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::fm
{
namespace
{
double frac (double x) noexcept
{
    return x - std::floor (x);
}

// Seed 1 gives product 2246822519, kept whole and XORed with golden. Seed -1 gives -2246822519,
// which adding 2^32 brings to 2048144777. A non-finite product falls back to golden, and a state
// of zero becomes 1.
std::uint32_t seedState (double seed) noexcept
{
    constexpr std::uint32_t golden = 2654435769u;
    const double product = seed * 2246822519.0;
    if (! std::isfinite (product))
        return golden;

    // Whole part reduced modulo 2^32; fmod is exact, so this holds for any magnitude.
    double reduced = std::fmod (std::trunc (product), 4294967296.0);
    if (reduced < 0.0)
        reduced += 4294967296.0;
    const auto state = static_cast<std::uint32_t> (reduced) ^ golden;
    return state != 0 ? state : 1u;
}

int waveNumber (double wave) noexcept
{
    // Anything beyond the last wave (or not a number at all) plays the smooth random wave.
    return wave >= 0.0 && wave < 6.0 ? static_cast<int> (wave) : 6;
}
} // namespace

double divisionBeats (double division) noexcept
{
    const auto& table = divisions();
    const int last = static_cast<int> (table.size()) - 1;
    // Negative or NaN divisions fail the test and read entry 0. Larger ones clamp to the last
    // entry, and fractions truncate, so 3.9 reads entry 3.
    const int i = division >= 0.0 ? static_cast<int> (std::min (division, static_cast<double> (last))) : 0;
    return table[static_cast<std::size_t> (i)].beats;
}

double Lfo::nextRandom() noexcept
{
    return xorshiftBipolar (rng);
}

void Lfo::start (const double* params, double seed, double beats, double time) noexcept
{
    rng = seedState (seed);
    elapsed = 0.0;

    if (params[LfoField::keySync] != 0.0)
        phase = params[LfoField::phase];
    else if (params[LfoField::sync] != 0.0)
        phase = frac (beats / divisionBeats (params[LfoField::division]) + params[LfoField::phase]);
    else
        phase = frac (time * params[LfoField::rate] + params[LfoField::phase]);

    // Both levels start equal, so the smooth random wave holds flat until the first cycle ends.
    randCurrent = randPrevious = nextRandom();
}

double Lfo::advance (const double* params, double n, double rate, double rateScale,
                     double tempo, double beats, bool heard) noexcept
{
    const bool sync = params[LfoField::sync] != 0.0;
    const bool keySync = params[LfoField::keySync] != 0.0;

    bool cycleEnded = false;
    if (sync && ! keySync)
    {
        const double previous = phase;
        phase = frac (beats / divisionBeats (params[LfoField::division]) + params[LfoField::phase]);
        // Phase comes from the beat position, so a cycle has ended only when it falls by more than
        // half, for example 0.97 to 0.02. Small backward steps are not counted.
        cycleEnded = phase < previous - 0.5;
    }
    else
    {
        const double cyclesPerSecond = sync ? (tempo / 60.0) / divisionBeats (params[LfoField::division])
                                            : params[LfoField::rate];
        // At 2 Hz, 64 samples and 48000 per second, this adds about 0.00267. Even if several
        // cycles pass in one call, only one new random level is drawn.
        phase += rateScale * cyclesPerSecond * n / rate;
        if (phase >= 1.0)
        {
            cycleEnded = true;
            phase = frac (phase);
        }
    }

    if (cycleEnded)
    {
        randPrevious = randCurrent;
        randCurrent = nextRandom();
    }

    const double delay = params[LfoField::delay];
    const double fade = params[LfoField::fade];
    double amount = 0.0;
    // The amount uses the clock before this call's time is added. With delay 0.5, fade 1 and
    // elapsed 0.75, it is 0.25.
    if (! (elapsed < delay))
        amount = fade <= 0.0 ? 1.0 : std::min ((elapsed - delay) / fade, 1.0);
    elapsed += n / rate;

    // Phase, random levels and clock have already moved on, so a silent LFO stays in step.
    if (! heard)
    {
        value = 0.0;
        return value;
    }

    const double p = phase;
    double w = 0.0;
    switch (waveNumber (params[LfoField::wave]))
    {
        case 0: w = std::sin (2.0 * std::numbers::pi * p); break;
        case 1: w = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; break;
        case 2: w = 2.0 * p - 1.0; break;
        case 3: w = 1.0 - 2.0 * p; break;
        case 4: w = p < 0.5 ? 1.0 : -1.0; break;
        case 5: w = randCurrent; break;
        // Smoothstep from the previous level to the current one over the cycle.
        default: w = randPrevious + (randCurrent - randPrevious) * p * p * (3.0 - 2.0 * p); break;
    }

    if (params[LfoField::unipolar] != 0.0)
        w = (w + 1.0) * 0.5;

    value = w * amount;
    return value;
}

} // namespace nyvel::fm
