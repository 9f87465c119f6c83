#pragma once

#include "fm/Envelope.h"

#include <cstdint>

namespace nyvel::fm
{

struct Bank;

// How an operator takes its modulators (kOpModes).
enum OpMode : int
{
    PhaseMode = 0,
    FrequencyMode = 1,
    RingMode = 2
};

// How a synced operator restarts (kSyncModes).
enum SyncMode : int
{
    HardSync = 0,
    SoftSync = 1,
    ReverseSync = 2,
    JumpSync = 3
};

// The "Drift" warp (kWarps) reads randoms that each wrap of the phase draws anew, so its
// samples wait on one another.
inline constexpr int driftWarp = 9;

// One of a voice's four operators. Control sets the targets and steps once per control
// period; rendering ramps them per sample and reads the wave tables.
struct Op
{
    double phase = 0.0;        // 0 to 1
    double direction = 1.0;    // +1, or -1 while "Reverse" sync runs it backwards
    double increment = 0.0;    // cycles per internal sample
    double last = 0.0;         // two most recent raw outputs (modulation reads these)
    double beforeLast = 0.0;
    double pending = 0.0;      // output waiting one sample before it reaches the mix
    double carry = 0.0;        // sync correction for the next output
    bool wrapped = false;
    double wrapFraction = 0.0;
    std::uint32_t rng = 7;
    double driftFrom = 0.0;    // "Drift" warp randoms, advanced at every wrap
    double driftTo = 0.0;
    double driftState = 0.0;   // character drift random walk
    double driftPitch = 0.0;
    double driftLevel = 0.0;
    double driftWave = 0.0;

    const float* table = nullptr;
    int tableSize = 0;
    int frameA = 0;
    int frameB = 0;
    double morphFraction = 0.0;
    bool morphing = false;

    double amp = 0.0;
    double ampStep = 0.0;
    double gainL = 0.0;
    double gainLStep = 0.0;
    double gainR = 0.0;
    double gainRStep = 0.0;

    // Fixed while the voice plays one patch: set when it starts and when the patch changes.
    const Bank* bank = nullptr;   // the wave bank
    double baseFrequency = 440.0; // Hz at exponent 0: the fixed frequency, or 440 Hz times the ratio
    int mode = 0;                 // kOpModes
    int warpType = 0;             // kWarps
    bool pmAfterWarp = false;
    int syncSource = -1;
    int syncMode = 0;             // kSyncModes

    double warpAmount = 0.0;
    double warpPower = 1.0;    // "Power" exponent for warpAmount (see prepareWarp)
    double warpSteps = 64.0;   // "Crush" steps for warpAmount
    double phaseOffset = 0.0;  // cycles

    Env env;                   // amplitude envelope
    double egScale = 1.0;      // velocity and key scaling of the envelope
};

} // namespace nyvel::fm
