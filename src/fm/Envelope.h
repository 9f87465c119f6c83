#pragma once

namespace nyvel::fm
{

// A seven-stage envelope with curved segments, optional looping and retrigger. Its settings
// are one 14-value envelope block of the patch (see EnvField); times are seconds, levels plain
// numbers. Operator envelopes advance one sample at a time, the others once per control step.
class Env
{
public:
    enum Stage : int
    {
        Idle = 0,
        Delay,
        Attack,
        Hold,
        Decay,
        Sustain,
        Release
    };

    // Points the envelope at a (new) block, keeping stage and level.
    void bind (const double* block) noexcept;

    // Note start: bind, gate on, restart from the current level (or "l0" when "retrigger" is
    // on), entering the delay stage if there is any delay, else the attack.
    void start (const double* block, double strumSeconds) noexcept;

    // Key up: from any stage but idle into the release, from the current level.
    void release() noexcept;

    // Idle at `l3` (0 without a block), gate off.
    void toIdle() noexcept;

    // Idle, gate off, at "l0" of the block.
    void resetTo (const double* block) noexcept;

    // Advances by n samples at `rate` samples per second and returns the level.
    double advance (double n, double rate) noexcept;

    // Per-sample levels of the next n samples: what n calls of advance (1, rate) would return.
    // A held or idle level and the inside of a segment need no full step each.
    void advanceSamples (double* levels, int n, double rate) noexcept;

    // Length of the current stage in samples, at least 1.
    double segLength (double rate) noexcept;

    double param (int field) const noexcept { return params != nullptr ? params[field] : 0.0; }

    int stage = Idle;
    double level = 0.0;
    double elapsed = 0.0;   // samples spent in the current stage
    double segStart = 0.0;  // level at the start of the current stage
    bool gateOn = false;
    const double* params = nullptr;
    double extraDelay = 0.0; // seconds added to the delay stage (chord strum)

private:
    void enter (int newStage) noexcept;
    double shape (double curve, double length) noexcept;
    double glideToSustain (double n, double rate) noexcept;

    // Exponential of the running segment, stepped by one multiplication per sample.
    double cachedCurve = 0.0;
    double cachedNorm = 1.0;     // 1 / (1 - e^-c)
    double cachedLength = -1.0;
    double cachedFactor = 1.0;   // e^(-c / length)
    double lastExp = 1.0;
    double lastElapsed = -1.0;

    // Segment length of the last (stage, rate, extra delay); a new block clears it.
    bool lengthValid = false;
    int lengthStage = Idle;
    double lengthRate = 0.0;
    double lengthExtraDelay = 0.0;
    double length = 1.0;

    // Per-sample factor of the glide to a changed sustain level, for `glideRate`.
    double glideRate = 0.0;
    double glideFactor = 0.0;
};

} // namespace nyvel::fm
