/*
 * Sets up, starts and ends one voice's note. The constructor gives each operator its own generator
 * state and a real wavetable pointer. start copies the options in and chooses glide, then either
 * keeps everything running (legato on a sounding voice), resets the operators (a fresh voice) or
 * restarts only the phases of a quiet retrigger, before restarting envelopes, drifts and LFOs.
 * release, startStealFade and toIdle end a note with a tail, a short fade or an instant cut.
 * rebind and computeEgScales keep envelope pointers and level scaling in step with the patch and
 * the note.
 */
#include "fm/Voice.h"
#include "fm/VoiceContext.h"

#include "patch/Patch.h"
#include "fm/Processor.h"
#include "banks/WaveBanks.h"
#include "fm/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nyvel::fm
{

Voice::Voice (int voiceIndex, VoiceContext& owner) : index (voiceIndex), context (owner)
{
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
    {
        // Distinct, fixed generator per operator so every engine renders the same notes alike.
        const std::uint64_t seed = (8u * static_cast<std::uint64_t> (index) + opIndex + 1u) * 747796405u + 2891336453u;
        const auto state = static_cast<std::uint32_t> (seed);
        ops[opIndex].rng = state != 0 ? state : 7u;

        // Until its first control step an operator reads a real table, never a null one.
        const BankLevel& table = context.banks.front()->levels.front();
        ops[opIndex].table = table.data.data();
        ops[opIndex].tableSize = table.size;
    }
}

const double* Voice::block (int base) const noexcept
{
    return patch->values.data() + base;
}

void Voice::start (const StartOptions& options) noexcept
{
    // A steal-fading voice counts as not sounding, so taking it over gives a full reset.
    const bool wasSounding = active && fade == 0;
    const Idx& ix = idx();

    patch = options.patch;
    derived = options.derived;
    bindOperators();
    // Cleared so the next control step computes the matrix targets afresh for this note.
    matrixInputs.values = nullptr;
    note = options.note;
    velocity = options.velocity;
    targetPitch = options.targetPitch;
    detune = options.detune;
    pan = options.pan;
    unisonPos = options.unisonPos;
    chordPos = options.chordPos;
    gain = options.gain;
    gate = true;
    fade = 0;
    controlPending = true;
    startClock = context.sampleClock;
    peak = 0.0;
    untestedSamples = 0.0;
    quietCount = 0.0;

    const double glideTime = patch->values[static_cast<std::size_t> (ix.glide)];
    if (options.glide && glideTime > 0.0)
    {
        pitch = options.glideFrom;
        glideTau = glideTime / 3.0;
    }
    else
    {
        pitch = targetPitch;
        glideTau = 0.0;
    }

    if (options.legato && wasSounding)
    {
        computeEgScales();
        active = true;
        return;
    }

    if (! wasSounding)
    {
        resetOps (*patch, options.randomPhase);
        pitchEnv.resetTo (block (ix.pitchEnv));
        for (std::size_t i = 0; i < modEnv.size(); ++i)
            modEnv[i].resetTo (block (ix.modEnv[i]));
        humanizeVelocity = 0.0;
        humanizeOffset = 0.0;
    }
    else if (! options.randomPhase && ! audibleOutputs())
    {
        // A retrigger of a voice that has gone quiet may restart its phases without a click.
        for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
        {
            const double* op = block (ix.op[opIndex]);
            if (op[OpField::phaseReset] != 0.0)
                ops[opIndex].phase = op[OpField::phase];
        }
    }

    active = true;
    random = context.rand();
    computeEgScales();

    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
        ops[opIndex].env.start (block (ix.op[opIndex] + OpField::env), options.strum);
    pitchEnv.start (block (ix.pitchEnv), options.strum);
    for (std::size_t i = 0; i < modEnv.size(); ++i)
        modEnv[i].start (block (ix.modEnv[i]), options.strum);

    for (auto& op : ops)
    {
        op.driftFrom = xorshiftBipolar (op.rng);
        op.driftTo = xorshiftBipolar (op.rng);
    }

    // Seconds of the start, blockPosition internal samples after the block's start. At 120 BPM,
    // 1.5 s gives 3 beats.
    const double time = context.blockPosition / context.internalRate + context.blockTime;
    const double beats = (time - Processor::beatZeroTime) * Processor::tempo / 60.0;
    lfo[0].start (block (ix.lfo[0]), 31.0 * index + context.noteCount, beats, time);
    lfo[1].start (block (ix.lfo[1]), 57.0 * index + 3.0 * context.noteCount, beats, time);
}

bool Voice::audibleOutputs() const noexcept
{
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
        if ((outputMask >> opIndex) & 1u)
            if (std::abs (ops[opIndex].env.level * ops[opIndex].amp) > 0.001)
                return true;
    return false;
}

void Voice::release() noexcept
{
    // A second call does nothing, so noteOffNow and allNotesOff may release voices already
    // released.
    if (! gate)
        return;

    gate = false;
    for (auto& op : ops)
        op.env.release();
    pitchEnv.release();
    for (auto& env : modEnv)
        env.release();
}

void Voice::startStealFade (int samples) noexcept
{
    // At least 1, so isFading holds for the whole fade.
    fade = fadeLength = std::max (1, samples);
    gate = false;
}

void Voice::toIdle() noexcept
{
    active = false;
    gate = false;
    fade = 0;
    // Only the operator envelopes are idled; the pitch and modulation envelopes are left as they
    // were.
    for (auto& op : ops)
        op.env.toIdle();
}

void Voice::rebind (const Patch& newPatch, const Derived& newDerived) noexcept
{
    const Idx& ix = idx();
    patch = &newPatch;
    derived = &newDerived;
    // Forces the matrix to be recomputed against the new patch's values.
    matrixInputs.values = nullptr;
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
        ops[opIndex].env.bind (block (ix.op[opIndex] + OpField::env));
    pitchEnv.bind (block (ix.pitchEnv));
    for (std::size_t i = 0; i < modEnv.size(); ++i)
        modEnv[i].bind (block (ix.modEnv[i]));
    computeEgScales();
    bindOperators();
}

void Voice::resetOps (const Patch& source, bool randomPhase) noexcept
{
    const Idx& ix = idx();
    for (std::size_t opIndex = 0; opIndex < ops.size(); ++opIndex)
    {
        Op& op = ops[opIndex];
        const double* params = source.values.data() + ix.op[opIndex];
        // A random phase comes from the operator's own generator. Otherwise the patch phase is
        // used when phase reset is on, and the phase carries over when it is off.
        if (randomPhase)
            op.phase = xorshiftUnit (op.rng);
        else if (params[OpField::phaseReset] != 0.0)
            op.phase = params[OpField::phase];

        op.direction = 1.0;
        op.last = op.beforeLast = op.pending = op.carry = 0.0;
        op.wrapped = false;
        op.driftState = op.driftPitch = op.driftLevel = op.driftWave = 0.0;
        op.amp = op.ampStep = 0.0;
        op.gainL = op.gainLStep = op.gainR = op.gainRStep = 0.0;
        op.env.resetTo (params + OpField::env);
    }

    voiceAmp = 0.0;
    M.fill (0.0);
    matrixInputs.values = nullptr;
    for (auto& stage : filterState)
        stage.fill (0.0);
    g = 0.0;
    k = 2.0;
}

void Voice::computeEgScales() noexcept
{
    // A voice that has never started has no patch to scale from.
    if (patch == nullptr)
        return;

    const Idx& ix = idx();
    for (std::size_t i = 0; i < ops.size(); ++i)
    {
        const double* params = block (ix.op[i]);
        const double s = params[OpField::velSens];
        const double dbPerOctave = params[OpField::keyScale];
        // s blends between a fixed 1 (s = 0) and the velocity (s = 1), capped at 2: s 0.5 and
        // velocity 0.8 give 0.9.
        const double velocityScale = std::min (s * velocity + (1.0 - s), 2.0);
        // Key scaling in dB per octave around note 60: note 72 at 6 dB per octave gives 10^(6/20),
        // about 2.0.
        ops[i].egScale = velocityScale * std::pow (10.0, ((note - 60) * dbPerOctave / 12.0) / 20.0);
    }
}

} // namespace nyvel::fm
