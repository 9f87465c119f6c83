// The control step of a voice: sources, routes, the routing matrix and the per-operator and
// per-voice targets, read back from the voice after whole control periods.
#include "EngineHarness.h"

#include "banks/WaveBanks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// The rate `Played` uses unless a case passes another, and the rate the expected increments are
// computed from.
constexpr double sr = 48000.0;

// A note started on the control grid and rendered for `periods` whole control periods, so
// every ramp has reached the targets of the last step.
struct Played
{
    // Posting the note and rendering 16 samples gives the voice exactly one control step. Tests
    // that need more steps call `h.render (16)` again.
    Played (const Patch& patch, int key = 69, double rate = sr, double velocity = 127.0) : h (patch, rate)
    {
        h.post (noteOn (key, velocity));
        h.render (16);
    }

    // The first active voice. Most tests start a single note, so it is the voice of that note.
    const Voice& voice() { return *h.activeVoices().front(); }
    // `increment` is in cycles per sample at the internal rate; multiplying gives Hz. For example,
    // 440/48000 × 48000 = 440.
    double hz (int op) { return voice().ops[static_cast<std::size_t> (op)].increment * h.proc().getInternalRate(); }

    Harness h;
};

struct FrequencyCase
{
    const char* name;
    std::initializer_list<Setting> settings;
    int key;
    double rate;
    double hz;
};

TEST (VoiceModulation, OperatorFrequencies)
{
    // These expected values treat key 60 as the point keytrack scales around. With keytrack 0,
    // every key gives ratio 2 on key 60's pitch. With keytrack 0.5, key 84 becomes 60 + 12 = 72,
    // which is 3 semitones above 440 Hz at key 69.
    const FrequencyCase cases[] = {
        { "default patch, key 69", {}, 69, sr, 440.0 },
        { "keytrack 0, ratio 2, low key", { { "ops.0.keytrack", 0 }, { "ops.0.ratio", 2 } }, 21, sr, 523.2511306011972 },
        { "keytrack 0, ratio 2, key 69", { { "ops.0.keytrack", 0 }, { "ops.0.ratio", 2 } }, 69, sr, 523.2511306011972 },
        { "keytrack 0, ratio 2, top key", { { "ops.0.keytrack", 0 }, { "ops.0.ratio", 2 } }, 127, sr, 523.2511306011972 },
        { "ratio 3 an octave up", { { "ops.0.ratio", 3 } }, 81, sr, 2640.0 },
        { "half keytrack", { { "ops.0.keytrack", 0.5 } }, 84, sr, 440.0 * std::pow (2.0, (12.0 - 9.0) / 12.0) },
        { "fine +100 cents", { { "ops.0.fine", 100 } }, 69, sr, 440.0 * std::pow (2.0, 1.0 / 12.0) },
        { "transpose and tune", { { "voice.transpose", -12 }, { "voice.tune", 50 } }, 69, sr, 220.0 * std::pow (2.0, 0.5 / 12.0) },
        // An octave of operator pitch modulation on a fixed 100 Hz operator.
        { "fixed 100 Hz + 12 semitones", { { "ops.0.fixed", 1 }, { "ops.0.fixedHz", 100 }, { "matrix.0.source", 25 },
                                           { "matrix.0.dest", 12 }, { "matrix.0.op", 0 }, { "matrix.0.depth", 0.5 } }, 30, sr, 200.0 },
        { "held below 0.49 R", { { "ops.0.fixed", 1 }, { "ops.0.fixedHz", 20000 } }, 60, 32000.0, 15680.0 },
    };
    for (const FrequencyCase& c : cases)
    {
        Played p (patchWith (c.settings), c.key, c.rate);
        // The tolerance scales with the expected frequency, so high and low cases are held to the
        // same relative error.
        EXPECT_NEAR (p.hz (0), c.hz, 1e-9 * c.hz) << c.name;
    }

    // Exactly 440 / R, not merely close.
    Played a (defaultPatch());
    // Compared with `EXPECT_EQ`, so the increment must be computed with no rounding beyond the
    // single division.
    EXPECT_EQ (a.voice().ops[0].increment, 440.0 / sr);
}

TEST (VoiceModulation, TableLevelKeepsTheHighestHarmonicInBand)
{
    const auto& sine = *allBanks()[0];
    struct Case
    {
        double hz;
        int level;
    };
    // Both quality settings are expected to pick the same level for each frequency. 43 Hz and 42
    // Hz lie on either side of the change from level 1 to level 0.
    for (const double hq : { 0.0, 1.0 })
        for (const Case c : { Case { 100, 2 }, Case { 20, 0 }, Case { 10000, 8 }, Case { 15000, 9 }, Case { 43, 1 }, Case { 42, 0 } })
        {
            Played p (patchWith ({ { "ops.0.fixed", 1 }, { "ops.0.fixedHz", c.hz }, { "character.hq", hq } }));
            const Op& op = p.voice().ops[0];
            const BankLevel& expected = sine.levels[static_cast<std::size_t> (c.level)];
            // Compares addresses, so the operator must point into the bank's own level data, not
            // into a copy.
            EXPECT_EQ (op.table, expected.data.data()) << c.hz << " Hz, hq " << hq;
            EXPECT_EQ (op.tableSize, expected.size);
        }
}

TEST (VoiceModulation, WavePositionPicksAndBlendsNeighbouringFrames)
{
    struct Case
    {
        double wave;
        int frameA, frameB;
        double fraction;
        bool morphing;
    };
    // "Drawbars" has 16 waves.
    for (const Case c : { Case { 0.5, 7, 8, 0.5, true }, Case { 1.0, 15, 15, 0.0, false }, Case { 0.0, 0, 1, 0.0, false },
                          Case { 0.2, 3, 4, 0.0, false } })
    {
        Played p (patchWith ({ { "ops.0.bank", 5 }, { "ops.0.wave", c.wave } }));
        const Op& op = p.voice().ops[0];
        // Frames are laid out back to back, each with its guard samples, so a frame's offset is
        // its index times this stride.
        const int stride = op.tableSize + kGuardSamples;
        EXPECT_EQ (op.frameA, c.frameA * stride) << "wave " << c.wave;
        EXPECT_EQ (op.frameB, c.frameB * stride) << "wave " << c.wave;
        EXPECT_NEAR (op.morphFraction, c.fraction, 1e-12) << "wave " << c.wave;
        EXPECT_EQ (op.morphing, c.morphing) << "wave " << c.wave;
    }

    // The chosen bank's own tables: "Noise" at 440 Hz reads its level 4.
    Played noise (patchWith ({ { "ops.0.bank", 19 } }));
    EXPECT_EQ (noise.voice().ops[0].table, allBanks()[19]->levels[4].data.data());
}

struct MatrixCase
{
    const char* name;
    std::initializer_list<Setting> settings;
    int cell;
    double value;
};

TEST (VoiceModulation, MatrixFollowsModeIndexFeedbackAndDepth)
{
    // Cell = row × 4 + column, where the column is the operator modulated, so cell 4 is operator 1
    // into operator 0. Cells 0 and 5 are feedback on operators 0 and 1. With a = 0.45, PM gives
    // 0.405. The morph at a quarter gives 0.45 + 0.25 × (0.85 − 0.45) = 0.55. The macro adds 0.5 ×
    // 1 to the morph, making 0.75.
    const MatrixCase cases[] = {
        { "default PM: a² × 2", {}, 4, 0.45 * 0.45 * 2.0 },
        { "index 2 doubles PM", { { "routing.index", 2 } }, 4, 0.45 * 0.45 * 4.0 },
        { "FM: a² × 4", { { "ops.0.mode", 1 } }, 4, 0.45 * 0.45 * 4.0 },
        { "ring: a", { { "ops.0.mode", 2 } }, 4, 0.45 },
        { "ring with index 2", { { "ops.0.mode", 2 }, { "routing.index", 2 } }, 4, 0.9 },
        { "feedback 1", { { "routing.a.m.0", 1 } }, 0, 0.65 },
        { "feedback 0.8", { { "routing.a.m.0", 0.8 } }, 0, 0.32 },
        { "feedback 0.4", { { "routing.a.m.0", 0.4 } }, 0, 0.08 },
        { "feedback ignores the index", { { "routing.a.m.0", 1 }, { "routing.index", 2 } }, 0, 0.65 },
        { "feedback by modulation", { { "routing.a.m.5", 0.5 }, { "matrix.0.source", 25 }, { "matrix.0.dest", 15 },
                                      { "matrix.0.op", 1 }, { "matrix.0.depth", 0.5 } }, 5, 0.65 },
        { "index by modulation, clamped to 4", { { "matrix.0.source", 25 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 1 },
                                                 { "routing.index", 2 }, { "matrix.1.source", 25 }, { "matrix.1.dest", 1 },
                                                 { "matrix.1.depth", 1 } }, 4, 0.45 * 0.45 * 2.0 * 4.0 },
        { "modDepth halves", { { "matrix.0.source", 25 }, { "matrix.0.dest", 19 }, { "matrix.0.op", 0 }, { "matrix.0.depth", -0.5 } }, 4, 0.2025 },
        { "modDepth never below 0", { { "matrix.0.source", 25 }, { "matrix.0.dest", 19 }, { "matrix.0.op", 0 }, { "matrix.0.depth", -1 },
                                      { "matrix.1.source", 25 }, { "matrix.1.dest", 19 }, { "matrix.1.op", 0 }, { "matrix.1.depth", -1 } }, 4, 0.0 },
        { "morph a quarter of the way to b", { { "routing.morphOn", 1 }, { "routing.morph", 0.25 }, { "routing.b.m.4", 0.85 } }, 4, 0.55 * 0.55 * 2.0 },
        { "morph by a macro", { { "routing.morphOn", 1 }, { "routing.morph", 0.25 }, { "routing.b.m.4", 0.85 }, { "macros.0", 1 },
                                { "macroMap.0.macro", 1 }, { "macroMap.0.dest", 2 }, { "macroMap.0.depth", 0.5 } }, 4, 0.75 * 0.75 * 2.0 },
        { "routing b ignored without morph", { { "routing.morph", 1 }, { "routing.b.m.4", 0.85 } }, 4, 0.45 * 0.45 * 2.0 },
    };
    for (const MatrixCase& c : cases)
    {
        Played p (patchWith (c.settings));
        p.h.render (16); // the second step snaps the ramp's rounding onto the target
        EXPECT_NEAR (p.voice().M[static_cast<std::size_t> (c.cell)], c.value, 1e-12) << c.name;
    }
}

TEST (VoiceModulation, ModulatorListKeepsAFadingRouteUntilItReachesZero)
{
    // Cells 4 and 12 both feed operator 0, from rows 1 and 3.
    Played p (patchWith ({ { "routing.a.m.4", 0.45 }, { "routing.a.m.12", 0.3 } }));
    const Voice& v = p.voice();
    ASSERT_EQ (v.modulatorCount[0], 2);
    EXPECT_EQ (v.modulators[0][0], 1); // rows in increasing order
    EXPECT_EQ (v.modulators[0][1], 3);

    Message change;
    change.kind = Message::SetPatch;
    // Setting cell 4 to 0 under the held note starts its ramp down. The route stays listed while
    // the ramp runs, and it is dropped at the step after M[4] reaches zero.
    change.patch = std::make_unique<Patch> (patchWith ({ { "routing.a.m.4", 0 }, { "routing.a.m.12", 0.3 } }));
    p.h.post (std::move (change));
    p.h.render (16);
    EXPECT_EQ (v.modulatorCount[0], 2); // still fading out
    EXPECT_NEAR (v.M[4], 0.0, 1e-12);
    p.h.render (16);
    ASSERT_EQ (v.modulatorCount[0], 1);
    EXPECT_EQ (v.modulators[0][0], 3);
    // Once the last route settles, the matrix stops ramping.
    EXPECT_FALSE (v.matrixRamping);
}

// Modes, warps, syncs, banks and base frequencies are read from the patch when a note starts
// and again whenever the patch changes, not every control step: a change under a held note
// must still reach them.
TEST (VoiceModulation, PatchChangeUnderAHeldNoteReachesTheOperatorsFixedFields)
{
    Played p (defaultPatch());
    const Voice& v = p.voice();
    // Bank identity is checked against the context's own bank list, by pointer.
    const auto& banks = v.context.banks;
    ASSERT_GT (banks.size(), 3u);
    ASSERT_EQ (v.ops[0].bank, banks[0].get());
    ASSERT_NEAR (p.hz (2), 440.0, 1e-9);

    Message change;
    change.kind = Message::SetPatch;
    change.patch = std::make_unique<Patch> (patchWith ({ { "ops.0.bank", 3 }, { "ops.1.mode", 1 }, { "ops.1.warp.type", 4 },
                                                         { "ops.1.pmAfterWarp", 1 }, { "ops.2.fixed", 1 }, { "ops.2.fixedHz", 300 },
                                                         { "ops.3.ratio", 2 }, { "ops.3.sync.source", 1 }, { "ops.3.sync.mode", 2 } }));
    p.h.post (std::move (change));
    p.h.render (16);

    EXPECT_EQ (v.ops[0].bank, banks[3].get());
    EXPECT_EQ (v.ops[1].mode, FrequencyMode);
    EXPECT_EQ (v.ops[1].warpType, 4);
    EXPECT_TRUE (v.ops[1].pmAfterWarp);
    // Operator 2 switches from tracking the key to a fixed 300 Hz. Operator 3's ratio 2 doubles
    // 440 Hz to 880 Hz.
    EXPECT_NEAR (p.hz (2), 300.0, 1e-9);
    EXPECT_NEAR (p.hz (3), 880.0, 1e-9);
    EXPECT_EQ (v.ops[3].syncSource, 1);
    EXPECT_EQ (v.ops[3].syncMode, ReverseSync);
}

TEST (VoiceModulation, LfoOnOperatorPitchMovesTheChosenOperators)
{
    // Target −1 routes to every operator; target 2 routes only to operator 2.
    for (const int target : { -1, 2 })
    {
        // lfo1 (5 Hz sine) into "op.pitch" at depth 0.5: ±12 semitones.
        Played p (patchWith ({ { "matrix.0.source", 1 }, { "matrix.0.dest", 12 }, { "matrix.0.op", static_cast<double> (target) },
                               { "matrix.0.depth", 0.5 } }));
        std::array<double, 4> lowest, highest;
        lowest.fill (1e9);
        highest.fill (0.0);
        // 1000 steps of 16 samples is 16000 samples, about a third of a second, which is more than
        // one 0.2-second cycle of a 5 Hz LFO. The extremes are therefore reached. Each step is
        // read before the next render, so the first step counts too.
        for (int step = 0; step < 1000; ++step)
        {
            for (std::size_t k = 0; k < 4; ++k)
            {
                const double semis = 12.0 * std::log2 (p.voice().ops[k].increment * sr / 440.0);
                lowest[k] = std::min (lowest[k], semis);
                highest[k] = std::max (highest[k], semis);
            }
            p.h.render (16);
        }
        for (std::size_t k = 0; k < 4; ++k)
        {
            const bool moved = target < 0 || static_cast<int> (k) == target;
            // Operators the route does not reach must stay exactly at 440 Hz throughout.
            EXPECT_NEAR (highest[k], moved ? 12.0 : 0.0, 1e-3) << "op " << k << ", route op " << target;
            EXPECT_NEAR (lowest[k], moved ? -12.0 : 0.0, 1e-3) << "op " << k << ", route op " << target;
        }
    }
}

TEST (VoiceModulation, PitchEnvelopeBendAndGlideReachTheOperators)
{
    Played p (patchWith ({ { "pitchEnv.amount", 12 } }));
    const Voice& v = p.voice();
    // The envelope level works in octaves: the frequency is 440 × 2^level.
    EXPECT_NEAR (p.hz (0), 440.0 * std::pow (2.0, v.pitchEnv.level), 1e-9);
    EXPECT_GT (v.pitchEnv.level, 0.9);

    Message bend;
    bend.kind = Message::PitchBend;
    bend.value = 0.5;
    // A bend of 0.5 times a range of 2 is one semitone.
    Played b (patchWith ({ { "voice.bendRange", 2 } }));
    b.h.post (std::move (bend));
    b.h.render (16);
    EXPECT_NEAR (b.hz (0), 440.0 * std::pow (2.0, 1.0 / 12.0), 1e-9);
}

TEST (VoiceModulation, FilterCoefficientsFollowCutoffEnvelopeKeyAndResonance)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
        int key;
        double g, k;
    };
    const double pi = std::numbers::pi;
    // The expected values use g = tan(π·fc/R) and k = 2 − 1.96·resonance. With default resonance
    // 0.1, k = 1.804; with 1, k = 0.04; with resonance held at 0, k = 2. An octave of envelope on
    // 6000 Hz gives 12000 Hz, and tan(π/4) = 1. A depth of −0.25 is −12 semitones, so 1000 Hz
    // becomes 500 Hz.
    const Case cases[] = {
        { "resonance 1", { { "filter.reso", 1 } }, 69, std::tan (pi * 6000 / sr), 0.04 },
        { "resonance below 0 by modulation", { { "filter.reso", 0.5 }, { "matrix.0.source", 25 }, { "matrix.0.dest", 5 },
                                               { "matrix.0.depth", -1 } }, 69, std::tan (pi * 6000 / sr), 2.0 },
        { "an octave of envelope", { { "filter.envAmount", 1 } }, 69, 1.0, 2.0 - 1.96 * 0.1 },
        { "clamped to 0.45 R", { { "filter.envAmount", 1 }, { "filter.cutoff", 15000 } }, 69, std::tan (0.45 * pi), 2.0 - 1.96 * 0.1 },
        { "full keytrack an octave up", { { "filter.keytrack", 1 }, { "filter.cutoff", 1000 } }, 72, std::tan (pi * 2000 / sr), 2.0 - 1.96 * 0.1 },
        { "cutoff modulation in semitones", { { "filter.cutoff", 1000 }, { "matrix.0.source", 25 }, { "matrix.0.dest", 4 },
                                              { "matrix.0.depth", -0.25 } }, 69, std::tan (pi * 500 / sr), 2.0 - 1.96 * 0.1 },
        { "never below 16 Hz", { { "filter.cutoff", 20 }, { "filter.envAmount", -6 } }, 69, std::tan (pi * 16 / sr), 2.0 - 1.96 * 0.1 },
    };
    for (const Case& c : cases)
    {
        Patch patch = patchWith (c.settings);
        // Type 1 and full sustain are set on every case, so the envelope holds at its peak when
        // the coefficients are read.
        setPath (patch, "filter.type", 1);
        setPath (patch, "modEnv1.sustain", 1);
        Played p (patch, c.key);
        p.h.renderSeconds (0.01); // modulation envelope 1 has reached its sustain
        EXPECT_NEAR (p.voice().g, c.g, 1e-9) << c.name;
        EXPECT_NEAR (p.voice().k, c.k, 1e-9) << c.name;
    }

    // A fresh note takes its coefficients at once instead of sweeping from nothing.
    Played fresh (patchWith ({ { "filter.type", 2 }, { "filter.cutoff", 3000 } }));
    // Checked after the first step, with no further rendering.
    EXPECT_NEAR (fresh.voice().g, std::tan (pi * 3000 / sr), 1e-12);
}

TEST (VoiceModulation, VoicePanBeyondTheLeftEdgeSendsEverythingLeft)
{
    // Pan −1 plus −1 of modulation goes past the left edge. The left gain stays at √2 (centre is 1
    // on each side), and the right gain is exactly 0.
    const Patch patch = patchWith ({ { "character.pan", -1 }, { "matrix.0.source", 25 }, { "matrix.0.dest", 7 },
                                     { "matrix.0.depth", -1 } });
    Harness h (patch);
    h.post (noteOn (60));
    const auto out = h.record (2048);
    const Voice& v = *h.activeVoices().front();
    EXPECT_DOUBLE_EQ (v.panL, std::sqrt (2.0));
    EXPECT_EQ (v.panR, 0.0);

    double left = 0.0;
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        left = std::max (left, static_cast<double> (std::abs (out.left[i])));
        // Exact zero on the right for every one of the 2048 samples, not just a small value.
        ASSERT_EQ (out.right[i], 0.0f);
    }
    EXPECT_GT (left, 0.1);

    // Centre: both gains 1.
    Played centre (defaultPatch());
    EXPECT_NEAR (centre.voice().panL, 1.0, 1e-15);
    EXPECT_NEAR (centre.voice().panR, 1.0, 1e-15);
}

TEST (VoiceModulation, SourcesCarryVoiceAndClockValues)
{
    Patch patch = patchWith ({ { "voice.unison.voices", 3 }, { "macros.2", 0.7 } });
    Harness h (patch);
    // At 120 beats per minute, 0.1 s is 0.2 beats, and a four-beat bar puts the position at 0.05.
    h.render (4800); // 0.1 s: beat 0.2
    h.post (noteOn (84, 63.5));
    h.render (16);
    // Three unison voices play key 84; the test reads the last one.
    const Voice& v = *h.voicesOfKey (84).back();
    EXPECT_EQ (v.sourceValues[0], 0.0);
    // Velocity 63.5 of 127 gives 0.5.
    EXPECT_DOUBLE_EQ (v.sourceValues[6], 0.5);
    EXPECT_DOUBLE_EQ (v.sourceValues[7], 0.4);
    EXPECT_EQ (v.sourceValues[8], v.random);
    EXPECT_EQ (v.sourceValues[9], 1.0);
    EXPECT_EQ (v.sourceValues[15], v.unisonPos);
    EXPECT_DOUBLE_EQ (v.sourceValues[19], 0.7);
    EXPECT_EQ (v.sourceValues[25], 1.0);
    EXPECT_NEAR (v.sourceValues[14], 0.2, 1e-12);       // beats at 120 per minute
    EXPECT_NEAR (v.sourceValues[13], 0.2 / 4.0, 1e-12); // position in the bar
    EXPECT_EQ (v.sourceValues[10] + v.sourceValues[11] + v.sourceValues[12], 0.0);

    h.post (noteOff (84));
    h.render (16);
    // After note-off, source 9 drops from 1 to 0 at the next step.
    EXPECT_EQ (v.sourceValues[9], 0.0);
}

TEST (VoiceModulation, RoutesSumIntoTheirSlots)
{
    // velocity × keytrack ("via") into amp, twice; one into op.level of operator 1 only.
    const Patch patch = patchWith ({ { "matrix.0.source", 6 }, { "matrix.0.via", 7 }, { "matrix.0.dest", 8 }, { "matrix.0.depth", 0.5 },
                                     { "matrix.3.source", 6 }, { "matrix.3.via", 7 }, { "matrix.3.dest", 8 }, { "matrix.3.depth", 0.25 },
                                     { "matrix.5.source", 25 }, { "matrix.5.dest", 11 }, { "matrix.5.op", 1 }, { "matrix.5.depth", -0.3 },
                                     { "macros.4", 0.5 }, { "macroMap.7.macro", 5 }, { "macroMap.7.dest", 17 }, { "macroMap.7.depth", 1 } });
    Played p (patch, 90, sr, 127.0);
    const Voice& v = p.voice();
    EXPECT_NEAR (v.globalMod[8], 0.75 * 1.0 * 0.5, 1e-12);
    EXPECT_NEAR (v.opMod[1][0], -0.3, 1e-12);
    EXPECT_EQ (v.opMod[0][0], 0.0);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (v.opMod[k][6], 0.5, 1e-12) << "op " << k; // op -1: every operator

    // The amp route reaches the voice amplitude: 1.375 × gain × 0.35.
    EXPECT_NEAR (v.voiceAmp, 1.375 * 0.35, 1e-12);
}

TEST (VoiceModulation, OperatorLevelsGainsAndOutputMask)
{
    // Operator 1 audible beside operator 0; operator 2 reaches the output only through b.
    const Patch patch = patchWith ({ { "routing.a.mix.1", 1 }, { "ops.1.pan", -1 }, { "routing.morphOn", 1 },
                                     { "routing.b.mix.2", 0.5 }, { "ops.0.velSens", 0 }, { "ops.1.velSens", 0 },
                                     { "matrix.0.source", 25 }, { "matrix.0.dest", 11 }, { "matrix.0.op", 1 }, { "matrix.0.depth", 0.3 } });
    Played p (patch);
    const Voice& v = p.voice();
    // Bits 0 to 2 are set for the operators that reach the output through routing a or b. Operator
    // 2 counts even though it mixes only through b.
    EXPECT_EQ (v.outputMask, 0b0111u);

    // Two operators at mix 1: norm √2. Operator 0 centred, operator 1 hard left.
    EXPECT_NEAR (v.ops[0].gainL, 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (v.ops[0].gainR, 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (v.ops[1].gainL, 1.0, 1e-12);
    EXPECT_NEAR (v.ops[1].gainR, 0.0, 1e-12);
    EXPECT_EQ (v.ops[2].gainL, 0.0);

    // Level plus modulation, clamped to 1, times the envelope scale.
    EXPECT_NEAR (v.ops[0].amp, 1.0, 1e-12);
    EXPECT_NEAR (v.ops[1].amp, 0.9, 1e-12);

    // A lone centred operator at mix 1: both gains 1.
    Played alone (defaultPatch());
    EXPECT_NEAR (alone.voice().ops[0].gainL, 1.0, 1e-12);
    EXPECT_NEAR (alone.voice().ops[0].gainR, 1.0, 1e-12);
    EXPECT_EQ (alone.voice().outputMask, 1u);
}

TEST (VoiceModulation, LfoRateModulationTakesEffectAtTheNextStep)
{
    // "one" into lfo1Rate at depth 0.25: +1 octave.
    Played p (patchWith ({ { "matrix.0.source", 25 }, { "matrix.0.dest", 9 }, { "matrix.0.depth", 0.25 },
                           { "lfo1.keySync", 1 }, { "lfo1.rate", 10 } }));
    const Voice& v = p.voice();
    // Source 25 is a constant 1, so depth 0.25 is one octave and doubles only LFO 1's rate.
    EXPECT_DOUBLE_EQ (v.lfoRateScale[0], 2.0);
    EXPECT_DOUBLE_EQ (v.lfoRateScale[1], 1.0);
    EXPECT_NEAR (v.lfo[0].phase, 10.0 * 16 / sr, 1e-12); // the first step still ran at the patch rate
    p.h.render (16);
    // The second step runs at 20 Hz: one increment of phase plus two makes three.
    EXPECT_NEAR (v.lfo[0].phase, 10.0 * 16 / sr * 3.0, 1e-12);
}

TEST (VoiceModulation, HumanizeDriftWandersWithinAThirdOfASemitone)
{
    const Patch patch = patchWith ({ { "voice.humanize.drift", 1 } });
    Played p (patch);
    Played twin (patch);
    double widest = 0.0;
    // 9000 steps of 16 samples is three seconds.
    for (int step = 0; step < 9000; ++step)
    {
        const double semis = 12.0 * std::log2 (p.hz (0) / 440.0);
        widest = std::max (widest, std::abs (semis));
        ASSERT_LE (std::abs (semis), 0.3 + 1e-12);
        // A second note on the same patch must follow exactly the same drift, so the wandering is
        // repeatable rather than random between voices.
        ASSERT_EQ (p.voice().ops[0].increment, twin.voice().ops[0].increment);
        p.h.render (16);
        twin.h.render (16);
    }
    EXPECT_GT (widest, 0.01);
}

TEST (VoiceModulation, CharacterDriftMovesEachOperatorAndHoldsWhenOff)
{
    Played p (patchWith ({ { "character.drift.amount", 1 } }));
    p.h.renderSeconds (3.0);
    const Voice& v = p.voice();
    for (const Op& op : v.ops)
    {
        EXPECT_LE (std::abs (op.driftPitch), 0.035);
        // Level and wave drift are fixed multiples of the pitch drift, scaled from its
        // 0.035-semitone bound to 0.05 and 0.025.
        EXPECT_NEAR (op.driftLevel, op.driftPitch * 0.05 / 0.035, 1e-12);
        EXPECT_NEAR (op.driftWave, op.driftPitch * 0.025 / 0.035, 1e-12);
    }
    EXPECT_NE (v.ops[0].driftState, v.ops[1].driftState);
    EXPECT_NE (v.ops[0].driftState, 0.0);
    EXPECT_NEAR (p.hz (0), 440.0 * std::pow (2.0, v.ops[0].driftPitch / 12.0), 1e-9);

    const double held = v.ops[2].driftPitch;
    Message off;
    off.kind = Message::SetPatch;
    off.patch = std::make_unique<Patch> (defaultPatch());
    p.h.post (std::move (off));
    // With drift off, each operator keeps the last pitch drift it reached instead of going back to
    // zero.
    p.h.renderSeconds (0.5);
    EXPECT_EQ (v.ops[2].driftPitch, held);
}

} // namespace
