/*
 * Runs a voice's control step once every n internal samples. Pitch glides toward its target first,
 * then the random drifts move and the LFOs and envelopes advance to the step's beat position on
 * the engine clock. The routes then read those fresh values into the global and per-operator
 * modulation sums, and setTargets closes the step. The humanize walk draws from the engine-wide
 * generator in the context, so voices that run their steps in a different order draw different
 * numbers.
 */
#include "patch/Patch.h"
#include "fm/Processor.h"
#include "fm/Voice.h"
#include "fm/VoiceContext.h"
#include "fm/Xorshift.h"

#include <algorithm>
#include <cmath>

namespace nyvel::fm
{
namespace
{
double wrapUnit (double x) noexcept
{
    // Fractional part in [0, 1), negatives included: -0.25 gives 0.75.
    return x - std::floor (x);
}
} // namespace

void Voice::control (int n) noexcept
{
    controlPending = false;
    const double rate = context.internalRate;
    const Idx& ix = idx();

    // Glide: exponential approach, snapped once inaudibly close.
    if (glideTau > 0.0)
    {
        // Fraction of the remaining gap closed in n samples: when n equals glideTau * rate, 1 -
        // e^-1, about 63%.
        const double approach = cache.glide.get (n / (glideTau * rate), [] (double x) { return 1.0 - std::exp (-x); });
        pitch += (targetPitch - pitch) * approach;
        // Setting glideTau to 0 ends the glide, so later steps take the branch that copies
        // targetPitch directly.
        if (std::abs (targetPitch - pitch) < 0.0001)
        {
            pitch = targetPitch;
            glideTau = 0.0;
        }
    }
    else
    {
        pitch = targetPitch;
    }

    advanceDrifts (n);

    // Musical position of this step on the engine's fixed clock.
    const double time = context.blockPosition / rate + context.blockTime;
    // At tempo 120, 1.5 s after beatZeroTime gives 1.5 * 120 / 60 = 3 beats.
    const double beats = (time - Processor::beatZeroTime) * Processor::tempo / 60.0;

    // lfoRateScale still holds the previous step's route results, because it is updated only after
    // evaluateRoutes below.
    lfo[0].advance (block (ix.lfo[0]), n, rate, lfoRateScale[0], Processor::tempo, beats, derived->lfoHeard[0]);
    lfo[1].advance (block (ix.lfo[1]), n, rate, lfoRateScale[1], Processor::tempo, beats, derived->lfoHeard[1]);
    modEnv[0].advance (n, rate);
    modEnv[1].advance (n, rate);
    pitchEnv.advance (n, rate);

    evaluateRoutes (beats);

    // Rate modulation reaches the LFOs at their next advance.
    for (std::size_t i = 0; i < lfoRateScale.size(); ++i)
        lfoRateScale[i] = cache.lfoRate[i].get (globalMod[static_cast<std::size_t> (voiceDest::lfo1Rate + i)], [] (double x) { return std::exp2 (x); });

    setTargets (n);
}

void Voice::advanceDrifts (int n) noexcept
{
    const Idx& ix = idx();
    const double* v = patch->values.data();
    // Scales each step's increments by its length: n = 16 gives 1, n = 8 gives half. The damping
    // factors are not scaled.
    const double share = n / 16.0;

    // Humanize: a damped random walk of the whole voice's pitch, from the engine's generator.
    if (v[ix.humanizeDrift] > 0.0)
    {
        const double x = xorshiftUnit (context.rngState);
        // Velocity keeps 99% of itself and takes a random kick of at most 0.02 * share either way.
        humanizeVelocity = humanizeVelocity - 0.01 * humanizeVelocity + (2.0 * x - 1.0) * 0.02 * share;
        // The offset stays within ±1 and leaks 0.05% per step toward zero.
        humanizeOffset = std::clamp ((humanizeOffset + humanizeVelocity * share) * 0.9995, -1.0, 1.0);
    }

    // Character drift: each operator wanders on its own; the offsets hold while the amount is 0.
    const double amount = v[ix.driftAmount];
    if (amount > 0.0)
    {
        for (auto& op : ops)
        {
            const double x = xorshiftUnit (op.rng);
            // Each operator's own generator keeps the operators' walks apart. At amount 1 and a
            // state of 1, the offsets are 0.035 for pitch, 0.05 for level and 0.025 for wave.
            op.driftState = std::clamp (op.driftState + (-0.00003 * op.driftState + 0.004 * (2.0 * x - 1.0)) * share, -1.0, 1.0);
            const double t = op.driftState * amount;
            op.driftPitch = 0.035 * t;
            op.driftLevel = 0.05 * t;
            op.driftWave = 0.025 * t;
        }
    }
}

void Voice::evaluateRoutes (double beats) noexcept
{
    sourceValues[modSource::none] = 0.0;
    sourceValues[modSource::lfo1] = lfo[0].value;
    sourceValues[modSource::lfo2] = lfo[1].value;
    sourceValues[modSource::env1] = modEnv[0].level;
    sourceValues[modSource::env2] = modEnv[1].level;
    sourceValues[modSource::pitchEnv] = pitchEnv.level;
    sourceValues[modSource::velocity] = velocity;
    // Note 72 gives 0.2, note 0 gives -1.
    sourceValues[modSource::keytrack] = (note - 60) / 60.0;
    sourceValues[modSource::random] = random;
    sourceValues[modSource::gate] = gate ? 1.0 : 0.0;
    // Accent, slide and step come from a sequencer this engine does not carry.
    sourceValues[modSource::accent] = sourceValues[modSource::slide] = sourceValues[modSource::step] = 0.0;
    // Four beats to a bar: 6 beats gives bar 0.5 and beat 0.
    sourceValues[modSource::bar] = wrapUnit (beats / 4.0);
    sourceValues[modSource::beat] = wrapUnit (beats);
    sourceValues[modSource::unison] = unisonPos;
    sourceValues[modSource::chord] = chordPos;
    for (std::size_t m = 0; m < context.macroValues.size(); ++m)
        sourceValues[static_cast<std::size_t> (modSource::macro1 + m)] = context.macroValues[m];
    sourceValues[modSource::one] = 1.0;

    // The sums start from zero on every step, so routes from earlier steps leave nothing behind.
    globalMod.fill (0.0);
    for (auto& slots : opMod)
        slots.fill (0.0);

    // Derived only keeps routes whose numbers index these arrays.
    for (int i = 0; i < derived->routeCount; ++i)
    {
        const Derived::Route& route = derived->routes[static_cast<std::size_t> (i)];
        // LFO 1 at 0.5 with amount 0.4, scaled by a velocity of 0.8, adds 0.16.
        double value = sourceValues[static_cast<std::size_t> (route.source)] * route.amount;
        if (route.via > 0)
            value *= sourceValues[static_cast<std::size_t> (route.via)];

        // A global destination wins. Otherwise the route feeds one operator's slot, or, when op is
        // negative, the same slot on every operator.
        if (route.globalDest >= 0)
            globalMod[static_cast<std::size_t> (route.globalDest)] += value;
        else if (route.op >= 0)
            opMod[static_cast<std::size_t> (route.op)][static_cast<std::size_t> (route.opDest)] += value;
        else
            for (auto& slots : opMod)
                slots[static_cast<std::size_t> (route.opDest)] += value;
    }
}

} // namespace nyvel::fm
