#pragma once

#include "fm/CachedValue.h"
#include "fm/Envelope.h"
#include "fm/Lfo.h"
#include "fm/Operator.h"
#include "patch/Catalogue.h"

#include <array>

namespace nyvel::fm
{

// The voice filter's types (kFilterTypes).
enum FilterType : int
{
    FilterOff = 0,
    LowPass12 = 1,
    BandPass = 2,
    HighPass12 = 3,
    Notch = 4,
    LowPass24 = 5
};

struct VoiceContext;
struct Derived;
struct Patch;

// One monophonic four-operator voice of a Processor. The processor starts, releases, steals and
// idles it; `control` runs once per control period and `render` adds its samples to the mix.
// All members are plain state: the processor and the voice's own code write them, everyone
// else reads them through Processor::voiceState.
class Voice
{
public:
    // What to play; noteOnNow fills one per voice it starts.
    struct StartOptions
    {
        const Patch* patch = nullptr;
        const Derived* derived = nullptr;
        int note = 0;
        double velocity = 0.0;
        double targetPitch = 0.0; // key + chord offset, semitones
        double detune = 0.0;      // cents
        double pan = 0.0;
        double unisonPos = 0.0;
        double chordPos = 0.0;
        double strum = 0.0;       // seconds added to every envelope's delay
        double gain = 0.0;
        bool randomPhase = false;
        bool legato = false;      // keep envelopes and LFOs running if already sounding
        bool glide = false;
        double glideFrom = 0.0;
    };

    Voice (int index, VoiceContext& context);

    Voice (const Voice&) = delete;
    Voice& operator= (const Voice&) = delete;
    Voice (Voice&&) = default;

    void start (const StartOptions& options) noexcept;

    // Key up: envelopes go to their release; the voice sounds on until its tail has ended.
    void release() noexcept;

    // Begins a smoothstep fade of `samples` after which the voice is idle; the gate is dropped.
    void startStealFade (int samples) noexcept;

    // Silent and free at once: operator envelopes idle at their "l3".
    void toIdle() noexcept;

    // Points every envelope at the blocks of `patch` (stages and levels kept) and rescales.
    void rebind (const Patch& newPatch, const Derived& newDerived) noexcept;

    // Operator phases, outputs, drifts and ramps back to a fresh note's state.
    void resetOps (const Patch& source, bool randomPhase) noexcept;

    // Velocity and key scaling of the four operator envelopes.
    void computeEgScales() noexcept;

    // Control-rate step over n (1 to 16) internal samples.
    void control (int n) noexcept;

    // Adds internal-rate samples [from, to) into the mix buffers.
    void render (float* left, float* right, int from, int to) noexcept;

    // Samples the operators render at a time: one control period.
    static constexpr int renderChunk = 16;

    // Each operator's amplitude (ramp times envelope) for the samples of one chunk.
    using OpLevels = std::array<std::array<double, renderChunk>, 4>;

    // The pieces of `render` for a caller that mixes the operators of several voices at once:
    // the envelopes of the next n samples (each operator's level before its amplitude ramp,
    // which the caller steps), then the finish of the mixed samples, then the checks that end
    // a stretch of `samples` rendered samples.
    void envelopeLevels (int n, OpLevels& levels) noexcept;

    // Drive, filter, amplitude and pan of n mixed samples, added to the buffers from `from`;
    // false once a steal fade has ended.
    bool finishSamples (float* left, float* right, int from, int n, const double* xL, const double* xR) noexcept;

    void finishRender (int samples) noexcept;

    bool isFading() const noexcept { return fade > 0; }

    // Whether operator c feeds back on itself in this chunk, its matrix entry set or ramping.
    bool feedsBack (std::size_t c) const noexcept { return M[5 * c] != 0.0 || (matrixRamping && dM[5 * c] != 0.0); }

    const int index;
    VoiceContext& context;

    // Note state
    bool active = false;
    bool gate = false;
    int fade = 0;             // samples left of a steal fade; 0 = not fading
    int fadeLength = 0;
    bool controlPending = false;
    const Patch* patch = nullptr;
    const Derived* derived = nullptr;
    int note = 60;
    double velocity = 1.0;
    double random = 0.0;      // drawn at each start, -1 to 1
    double detune = 0.0;      // cents
    double pan = 0.0;         // unison pan offset
    double unisonPos = 0.0;
    double chordPos = 0.0;
    double gain = 1.0;        // 1 / sqrt(voices of the key)
    double pitch = 60.0;      // semitones
    double targetPitch = 60.0;
    double glideTau = 0.0;    // seconds; 0 = not gliding
    double startClock = 0.0;  // processor sample clock at the start

    // Envelopes and LFOs (the operator envelopes live in `ops`)
    std::array<Op, 4> ops;
    Env pitchEnv;
    std::array<Env, 2> modEnv;
    std::array<Lfo, 2> lfo;
    std::array<double, 2> lfoRateScale { 1.0, 1.0 };

    // Modulation of the current control step
    std::array<double, modSource::count> sourceValues {};
    std::array<double, voiceDest::count> globalMod {};
    std::array<std::array<double, opDest::count>, 4> opMod {};
    double humanizeVelocity = 0.0;
    double humanizeOffset = 0.0;
    std::array<std::array<int, 3>, 4> modulators {};
    std::array<int, 4> modulatorCount {};
    std::array<bool, 4> ringActive {};
    unsigned outputMask = 1;  // operators that can reach the output
    bool matrixRamping = true;
    // Nothing syncs and no operator waits on itself through its routes, so each operator can
    // render its chunk alone, after every operator it reads: in renderOrder.
    bool operatorMajor = false;
    std::array<int, 4> renderOrder { 3, 2, 1, 0 };
    bool routesInOrder = true; // renderOrder holds: no operator waits on itself
    bool routesDown = true;    // renderOrder is 3, 2, 1, 0: every route runs down

    // What the matrix targets were last computed from. A matrix that has come to rest and sees
    // the same inputs again keeps its entries, routes and zero steps.
    struct MatrixInputs
    {
        const double* values = nullptr; // the patch's; null until computed, and after any reset
        double morph = 0.0;
        double index = 0.0;
        std::array<double, 4> depth {};
        std::array<double, 4> feedback {};

        bool operator== (const MatrixInputs&) const = default;
    };
    MatrixInputs matrixInputs;

    // Rendering state: matrix, drive, filter, amplitude and pan
    std::array<double, 16> M {};  // M[4m + c]: operator m into operator c; diagonal = feedback
    std::array<double, 16> dM {};
    double drive = 0.0;
    double driveGain = 1.0;       // 1 + 6 drive
    double driveScale = 1.0;      // (1 - 0.35 drive) / tanh(driveGain)
    int filterType = 0;
    double g = 0.0;
    double k = 2.0;
    double gStep = 0.0;
    double kStep = 0.0;
    std::array<std::array<double, 4>, 2> filterState {}; // per stage: s1, s2 left, then s1, s2 right
    std::array<double, 6> filterCoeffs {}; // a1, a2, a3 of stage one, then of stage two
    double coeffG = -1.0;         // the g and k filterCoeffs were computed for
    double coeffK = -1.0;
    double voiceAmp = 0.0;
    double voiceAmpStep = 0.0;
    double panL = 1.0;
    double panR = 1.0;
    double peak = 0.0;            // end-of-note test: peak since the last test
    double untestedSamples = 0.0; // samples rendered since the last test
    double quietCount = 0.0;      // internal samples the finished voice has stayed quiet

    // Control-rate transcendentals with the arguments they were computed for.
    struct ControlCache
    {
        CachedValue glide;
        std::array<CachedValue, 2> lfoRate;
        std::array<CachedValue, 4> frequency; // 2^(semitones / 12)
        std::array<CachedValue, 4> opPanCos, opPanSin;
        CachedValue panCos, panSin;
        CachedValue cutoff;
        CachedValue tangent;
    };
    ControlCache cache;

private:
    // The operators' mix of n samples into xL, xR: sample by sample, each operator in turn; or
    // operator by operator over the whole chunk, in renderOrder, where operatorMajor allows.
    void renderInterleaved (int n, const OpLevels& levels, double* xL, double* xR) noexcept;
    void renderByOperator (int n, const OpLevels& levels, double* xL, double* xR) noexcept;

    // envelopeLevels times the amplitude ramps, stepped.
    void chunkLevels (int n, OpLevels& levels) noexcept;

    void advanceDrifts (int n) noexcept;
    void evaluateRoutes (double beats) noexcept;
    void setTargets (int n) noexcept;
    // The operators' fields that only the patch sets (Op: fixed while the voice plays one patch).
    void bindOperators() noexcept;
    void setFilterTargets (int n) noexcept;
    // Fills renderOrder from the routes; false if they run in a circle.
    bool orderOperators() noexcept;
    void updateFilterCoeffs() noexcept;
    void endOfNoteTest() noexcept;
    bool audibleOutputs() const noexcept;
    const double* block (int base) const noexcept;
};

} // namespace nyvel::fm
