#pragma once

#include <array>
#include <string>
#include <vector>

namespace nyvel::fm
{

// One complete FM sound. Every numeric setting lives in `values`, laid out in parameter
// catalogue order (see ParamSpec.h); only the name and the macro names are strings.
struct Patch
{
    std::string name;
    std::array<std::string, 8> macroNames;
    std::vector<double> values;
};

// Value index of every named field and base index of every repeated block.
// Filled once when the parameter catalogue is built; read-only afterwards.
struct Idx
{
    int voiceMode, maxVoices, glide, slideTime, transpose, tune, bendRange, accent;
    int unisonVoices, unisonDetune, unisonSpread, unisonPhaseRand;
    int chordType, chordInversion, chordStrum;
    int humanizeDetune, humanizeDrift;
    int routingIndex, routingMorph, routingMorphOn;
    std::array<int, 16> routingAM;
    std::array<int, 16> routingBM;
    std::array<int, 4> routingAMix;
    std::array<int, 4> routingBMix;
    std::array<int, 4> op;
    int pitchEnvAmount;
    int pitchEnv;
    std::array<int, 2> lfo;
    std::array<int, 2> modEnv;
    int filterType, filterCutoff, filterReso, filterKeytrack, filterEnvAmount, filterDrive;
    int era, tilt, volume, pan, hq, chorusMix, chorusRate, chorusDepth, chorusSpread, driftAmount;
    std::array<int, 16> matrix;
    std::array<int, 8> macros;
    std::array<int, 32> macroMap;
};

static_assert (sizeof (Idx) == 142 * sizeof (int), "Idx is a flat record of 142 ints");

// Field offsets inside the repeated blocks: value = values[base + offset].
struct OpField
{
    enum : int
    {
        bank, wave, warpType, warpAmount, pmAfterWarp, mode, ratio, ratioSnap, fine, keytrack,
        fixed, fixedHz, phaseReset, phase, syncSource, syncMode, level, velSens, keyScale, pan,
        env, // the operator's amplitude envelope block starts here
        count = env + 14
    };
};

struct EnvField
{
    enum : int
    {
        delay, attack, hold, decay, sustain, release, l0, l1, l3,
        attackCurve, decayCurve, releaseCurve, loop, retrigger,
        count
    };
};

struct LfoField
{
    enum : int
    {
        wave, rate, sync, division, delay, fade, keySync, phase, unipolar,
        count
    };
};

struct MatrixField
{
    enum : int
    {
        source, via, dest, op, depth,
        count
    };
};

struct MacroMapField
{
    enum : int
    {
        macro, dest, op, depth,
        count
    };
};

// The patch holding every catalogue default ("Init", "Macro 1" ... "Macro 8").
Patch defaultPatch();

// Resizes `values` to numCount() and coerces every numeric value to its row's kind and range.
void normalize (Patch& patch);

// Number of numeric settings (489).
int numCount();

// The index record. After the first call this is a plain read: no lock, no allocation.
const Idx& idx();

} // namespace nyvel::fm
