// Voices rendered four to a lane group must give, to the bit, what each gives rendered on its
// own: the same mix, added in the same voice order, and the same operator states afterwards.
#include "EngineHarness.h"

#include "banks/WaveBanks.h"
#include "fm/Derived.h"
#include "fm/VoiceContext.h"
#include "fm/VoiceLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

struct Sound
{
    Patch patch;
    Derived derived;

    explicit Sound (Patch p) : patch (std::move (p))
    {
        normalize (patch);
        derived.derive (patch);
    }
};

// A pool of voices with their own context, driven the way the engine drives its voices: control
// steps on the grid of 16 samples, stretches that end at the grid and at the events.
struct Pool
{
    VoiceContext context;
    std::vector<Voice> voices;
    // One slot per engine voice, so a group can be formed from any of them; the slot count must
    // match `voices`, which holds `Processor::numVoices` entries.
    VoiceLanes lanes { Processor::numVoices };
    // When false, `render` always takes the one-voice-at-a-time path; the tests use that output as
    // the reference.
    bool lanesOn;
    int grouped = 0; // most voices that shared a group at once
    int round = 0;   // notes started so far, in rounds

    // Both runs build their pools the same way, so only `lanesOn` differs between them. The
    // `reserve` call makes sure that no `emplace_back` reallocates, so a voice is never moved
    // after it is built.
    explicit Pool (bool useLanes) : lanesOn (useLanes)
    {
        context.banks = allBanks();
        context.instructions = runnableInstructionSet (InstructionSet::Avx2);
        voices.reserve (Processor::numVoices);
        for (int k = 0; k < Processor::numVoices; ++k)
            voices.emplace_back (k, context);
    }

    // Each slot gets its own pitch target, detune and side, all derived from `k`. For example, k =
    // 3 gives targetPitch note + 0.39, detune 9 and pan −0.4. Because of this, two voices in one
    // group never carry the same values, and a lane that took a neighbour's data would change the
    // bits.
    void start (int k, const Sound& sound, int note, double velocity)
    {
        // `patch` and `derived` are stored by address. The Sound must stay in place for as long as
        // the voice plays it.
        Voice::StartOptions options;
        options.patch = &sound.patch;
        options.derived = &sound.derived;
        options.note = note;
        options.velocity = velocity;
        options.targetPitch = note + 0.13 * k;
        options.detune = 3.0 * k;
        options.pan = k % 2 == 0 ? 0.3 : -0.4;
        options.gain = 0.5;
        voices[static_cast<std::size_t> (k)].start (options);
    }

    // Splits `frames` into stretches that never cross a multiple of 16 on `sampleClock`. For
    // example, with sampleClock at 37 the offset is 5, so the first stretch is 11 samples and ends
    // at 48; every later stretch starts on the grid. On the grid, every active voice runs a full
    // 16-sample step. Off the grid, only a voice with `controlPending` runs a step, and that step
    // covers just the 16 − o samples left before the grid.
    void render (float* left, float* right, int frames)
    {
        int f = 0;
        while (f < frames)
        {
            const int o = static_cast<int> (std::fmod (context.sampleClock, 16.0));
            const int t = std::min (f + 16 - o, frames);
            for (auto& voice : voices)
            {
                if (! voice.active)
                    continue;
                if (o == 0)
                    voice.control (16);
                else if (voice.controlPending)
                    voice.control (16 - o);
            }
            // Counted after the control steps and before rendering, so the count sees the voices
            // as the lanes are about to group them.
            countGrouped();
            // The fallback also applies when lanes are requested but the instruction set cannot
            // run them. The per-voice loop adds the voices in index order; the lane path must
            // match that order for the bits to agree.
            if (lanesOn && VoiceLanes::runsOn (context.instructions))
                lanes.render (voices, left, right, f, t);
            else
                for (auto& voice : voices)
                    if (voice.active)
                        voice.render (left, right, f, t);
            // The clock moves only after the stretch is rendered, so the next pass computes its
            // grid offset from where this stretch ended.
            context.sampleClock += t - f;
            f = t;
        }
    }

    // For each voice `a`, counts every voice `b` (a included) for which both fit a group and
    // `shareLaneGroup` holds. A voice that does not fit adds nothing. `grouped` keeps the highest
    // count seen over all stretches, not only the latest one.
    void countGrouped()
    {
        for (const Voice& a : voices)
        {
            int together = 0;
            for (const Voice& b : voices)
                together += fitsLaneGroup (a) && fitsLaneGroup (b) && shareLaneGroup (a, b) ? 1 : 0;
            grouped = std::max (grouped, together);
        }
    }
};

using Step = void (*) (Pool&, const std::vector<Sound>&);

// Output of one run. The samples of every block are joined end to end, and `state` gets one
// snapshot appended after each block, so two runs compare sample for sample and block for block.
struct Played
{
    std::vector<float> left;
    std::vector<float> right;
    int grouped = 0;
    std::vector<std::uint64_t> state;
};

// Every voice's operator states and matrix, as bits.
void keepState (const Pool& pool, std::vector<std::uint64_t>& state)
{
    // The values are appended in a fixed order for every voice, and the vector is never cleared.
    // The same pool history therefore gives the same sequence. Doubles are compared as bits, so
    // equal runs must match exactly, sign of zero and NaN payload included.
    for (const Voice& v : pool.voices)
    {
        for (const Op& op : v.ops)
        {
            for (const double x : { op.phase, op.last, op.beforeLast, op.pending, op.carry, op.wrapFraction, op.driftTo,
                                    op.gainL, op.gainR, op.amp })
                state.push_back (std::bit_cast<std::uint64_t> (x));
            state.push_back (op.wrapped ? 1u : 0u);
            state.push_back (op.rng);
        }
        for (const double m : v.M)
            state.push_back (std::bit_cast<std::uint64_t> (m));
        for (const auto& stage : v.filterState)
            for (const double x : stage)
                state.push_back (std::bit_cast<std::uint64_t> (x));
        for (const double x : v.filterCoeffs)
            state.push_back (std::bit_cast<std::uint64_t> (x));
        for (const double x : { v.g, v.k, v.coeffG, v.coeffK, v.voiceAmp, v.peak })
            state.push_back (std::bit_cast<std::uint64_t> (x));
    }
}

// Blocks of uneven sizes, with `step` run before each eighth; the states are kept after each.
Played play (bool lanes, const std::vector<Sound>& sounds, Step step)
{
    Pool pool (lanes);
    Played result;
    std::vector<float> left (256), right (256);
    for (int block = 0; block < 40; ++block)
    {
        if (block % 8 == 0)
            step (pool, sounds);
        const int frames = 23 + (block * 37) % 200;
        // The buffers are cleared before each block because both render paths add into them.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        pool.render (left.data(), right.data(), frames);
        result.left.insert (result.left.end(), left.begin(), left.begin() + frames);
        result.right.insert (result.right.end(), right.begin(), right.begin() + frames);
        keepState (pool, result.state);
    }
    result.grouped = pool.grouped;
    return result;
}

// Seven notes of the first sound, started at once.
void chord (Pool& pool, const std::vector<Sound>& sounds)
{
    // Each call starts seven voices at slots (7·round + k) mod numVoices. Later rounds move
    // further along and wrap, so they can restart voices that are still sounding. Notes and
    // velocities shift with k and round, so no two voices are alike.
    const int round = pool.round++;
    for (int k = 0; k < 7; ++k)
        pool.start ((7 * round + k) % Processor::numVoices, sounds[0], 40 + 5 * k + round, 0.5 + 0.07 * k);
}

// Voices on every sound, alternating, so grouped and lone voices interleave in voice order;
// some released, one stolen with a fade.
void mixed (Pool& pool, const std::vector<Sound>& sounds)
{
    // The sounds are assigned in turn: k mod the number of sounds. With four sounds, k = 0, 4 and
    // 8 share sound 0. Neighbouring slots therefore alternate between sounds that may or may not
    // group.
    const int round = pool.round++;
    for (int k = 0; k < 9; ++k)
    {
        const int index = (9 * round + k) % Processor::numVoices;
        pool.start (index, sounds[static_cast<std::size_t> (k) % sounds.size()], 45 + 3 * k, 0.9 - 0.05 * k);
    }
    // Slot offset 2 is released and slot offset 4 is stolen with a 50-sample fade. Both are
    // counted from the same base slot as the loop above, so both are voices that were just
    // started.
    pool.voices[static_cast<std::size_t> ((9 * round + 2) % Processor::numVoices)].release();
    pool.voices[static_cast<std::size_t> ((9 * round + 4) % Processor::numVoices)].startStealFade (50);
}

// Compares exact float bits, so +0 and −0 count as different samples.
std::uint32_t bits (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}

TEST (VoiceLanes, GiveEachVoiceItsOwnSamplesToTheBit)
{
    // Without AVX2 both runs would take the per-voice path, and the comparison would prove
    // nothing.
    if (! VoiceLanes::runsOn (runnableInstructionSet (InstructionSet::Avx2)))
        GTEST_SKIP() << "lane groups render with AVX2 only";

    struct Case
    {
        const char* name;
        std::vector<std::vector<Setting>> sounds;
        Step step;
    };
    // Shared by the mixed case, which pairs these settings with the default and frequency-mode
    // sounds.
    const std::vector<Setting> feedback { { "routing.a.m.5", 0.4 } };
    const std::vector<Setting> upward { { "routing.a.m.1", 0.3 } };
    std::vector<Case> cases {
        { "default chain", { {} }, chord },
        { "every operator in the mix, panned, morphing waves",
          { { { "routing.a.mix.1", 0.7 }, { "routing.a.mix.2", 0.4 }, { "routing.a.mix.3", 0.2 }, { "ops.1.pan", -0.6 },
              { "ops.3.pan", 0.5 }, { "ops.0.bank", 1 }, { "ops.0.wave", 0.35 }, { "ops.2.bank", 3 }, { "ops.2.wave", 0.6 } } },
          chord },
        { "warps before and after the modulation",
          { { { "ops.1.warp.type", 3 }, { "ops.1.warp.amount", 0.4 }, { "ops.0.warp.type", 1 }, { "ops.0.warp.amount", -0.3 },
              { "ops.0.pmAfterWarp", 1 }, { "ops.2.warp.type", 6 }, { "ops.2.warp.amount", 0.5 } } },
          chord },
        { "frequency and ring modes",
          { { { "ops.1.mode", 1 }, { "ops.0.mode", 2 }, { "routing.a.m.8", 0.5 }, { "routing.a.mix.1", 0.3 } } },
          chord },
        { "ramping matrix and moving envelopes",
          { { { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 },
              { "matrix.1.source", 2 }, { "matrix.1.dest", 2 }, { "matrix.1.depth", 0.5 },
              { "routing.morphOn", 1 }, { "routing.b.m.8", 0.7 }, { "routing.b.mix.1", 0.5 }, { "lfo1.rate", 7 },
              { "ops.0.env.attack", 0.03 }, { "ops.1.env.decay", 0.05 }, { "ops.2.env.loop", 1 }, { "ops.2.env.decay", 0.01 } } },
          chord },
        { "operator by operator, a lower operator modulating a higher one",
          { { { "routing.a.m.9", 0.0 }, { "routing.a.m.6", 0.5 }, { "routing.a.mix.2", 0.5 }, { "ops.2.pan", 0.4 },
              { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 }, { "lfo1.rate", 7 } } },
          chord },
        { "filter and drive after the lanes",
          { { { "filter.type", 5 }, { "filter.cutoff", 1800 }, { "filter.drive", 0.4 } } },
          chord },
        { "grouped, lone, released and fading voices in turn", { {}, feedback, upward, { { "ops.1.mode", 1 } } }, mixed },
        { "sample by sample: upward routes and feedback",
          { { { "routing.a.m.1", 0.3 }, { "routing.a.m.6", 0.4 }, { "routing.a.m.0", 0.3 }, { "routing.a.m.15", 0.5 },
              { "routing.a.mix.1", 0.5 }, { "routing.a.mix.3", 0.3 }, { "ops.3.pan", 0.6 } } },
          chord },
        { "sample by sample: modes, warps, morphing and a ramping matrix",
          { { { "routing.a.m.1", 0.3 }, { "routing.a.m.5", 0.2 }, { "ops.1.mode", 1 }, { "ops.0.mode", 2 },
              { "ops.2.warp.type", 4 }, { "ops.2.warp.amount", 0.5 }, { "ops.0.warp.type", 1 }, { "ops.0.warp.amount", 0.3 },
              { "ops.0.pmAfterWarp", 1 }, { "ops.1.bank", 3 }, { "ops.1.wave", 0.6 }, { "routing.a.mix.2", 0.4 },
              { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 }, { "lfo1.rate", 7 } } },
          chord },
        { "sample-by-sample groups, a different sound in each lane",
          { { { "routing.a.m.1", 0.3 }, { "routing.a.m.0", 0.4 } },
            { { "routing.a.m.1", 0.3 }, { "ops.0.bank", 1 }, { "ops.0.wave", 0.35 } },
            { { "routing.a.m.1", 0.3 }, { "routing.a.m.0", 0.1 }, { "matrix.0.source", 1 }, { "matrix.0.dest", 1 },
              { "matrix.0.depth", 0.6 } } },
          mixed },
        { "one group, a different sound in each lane",
          { {},
            { { "ops.0.bank", 1 }, { "ops.0.wave", 0.35 }, { "ops.1.bank", 3 }, { "ops.1.wave", 0.6 } },
            { { "routing.a.mix.1", 0.7 }, { "ops.1.pan", -0.6 }, { "ops.2.ratio", 3 } },
            { { "matrix.0.source", 1 }, { "matrix.0.dest", 1 }, { "matrix.0.depth", 0.6 }, { "lfo1.rate", 7 } } },
          mixed },
    };
    // Each filter type, swept and resonant, driven in every other voice.
    const char* const filterNames[] { "low-pass 12, drive in every other voice", "band-pass, drive in every other voice",
                                      "high-pass, drive in every other voice", "notch, drive in every other voice",
                                      "low-pass 24, drive in every other voice" };
    // Types 1 to 5 index `filterNames` from 0. Each case gets two sounds: one plain, and one
    // adding drive. `mixed` alternates sounds by slot, so drive lands on every other voice.
    for (const int type : { 1, 2, 3, 4, 5 })
    {
        const std::vector<Setting> filter { { "filter.type", type }, { "filter.cutoff", 1500 }, { "filter.reso", 0.5 },
                                            { "filter.envAmount", 1.5 }, { "modEnv1.decay", 0.1 } };
        std::vector<Setting> driven = filter;
        driven.push_back ({ "filter.drive", 0.4 });
        cases.push_back ({ filterNames[type - 1], { filter, driven }, mixed });
    }

    for (const Case& c : cases)
    {
        std::vector<Sound> sounds;
        // Each setting must be accepted; a path rejected by `setPath` fails the case instead of
        // silently testing the default patch.
        for (const auto& settings : c.sounds)
        {
            Patch patch = defaultPatch();
            for (const auto& [path, value] : settings)
                EXPECT_TRUE (setPath (patch, path, value)) << path;
            // All sounds exist before `play` starts, so the vector does not grow while voices
            // point into it.
            sounds.emplace_back (std::move (patch));
        }

        // Both runs get identical sounds and steps. Any difference in their output can come only
        // from the lane path.
        const Played alone = play (false, sounds, c.step);
        const Played together = play (true, sounds, c.step);
        // Requires at least three voices in one group at some moment, so every case runs the
        // grouped code and not only the fallback.
        EXPECT_GE (together.grouped, 3) << c.name;

        ASSERT_EQ (alone.left.size(), together.left.size()) << c.name;
        int differing = 0;
        float peak = 0.0f;
        for (std::size_t i = 0; i < alone.left.size(); ++i)
        {
            // Counts a sample as differing if either channel differs in any bit.
            differing += bits (alone.left[i]) != bits (together.left[i]) || bits (alone.right[i]) != bits (together.right[i]);
            peak = std::max (peak, std::abs (alone.left[i]));
        }
        EXPECT_EQ (differing, 0) << c.name;
        // Guards against a silent case, where zeros would match trivially.
        EXPECT_GT (peak, 0.01f) << c.name;
        // Compares every operator, matrix and filter value after every block.
        EXPECT_TRUE (alone.state == together.state) << c.name;
    }
}

TEST (VoiceLanes, GroupOnlyVoicesTheLanesRenderAsTheyWould)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
        bool fits;
    };
    const Case cases[] {
        { "default chain", {}, true },
        { "a warp other than drift", { { "ops.1.warp.type", 2 }, { "ops.1.warp.amount", 0.5 } }, true },
        { "operator 0 into operator 1", { { "routing.a.m.1", 0.3 } }, true },
        { "feedback, sample by sample", { { "routing.a.m.1", 0.3 }, { "routing.a.m.10", 0.3 } }, true },
        { "feedback, operator by operator", { { "routing.a.m.10", 0.3 } }, false },
        { "drift warp", { { "ops.2.warp.type", 9 }, { "ops.2.warp.amount", 0.5 } }, false },
        { "drift warp, sample by sample", { { "routing.a.m.1", 0.3 }, { "ops.2.warp.type", 9 }, { "ops.2.warp.amount", 0.5 } }, false },
        { "a sync", { { "ops.1.sync.source", 2 } }, false },
    };

    for (const Case& c : cases)
    {
        // One note per patch. After 256 samples the voice has run its control steps, so any warp,
        // routing or sync is in force when membership is checked.
        Harness h (patchWith (c.settings));
        h.post (noteOn (60));
        h.render (256);
        const auto voices = h.activeVoices();
        ASSERT_EQ (voices.size(), 1u) << c.name;
        EXPECT_EQ (fitsLaneGroup (*voices.front()), c.fits) << c.name;
    }

    // The second part uses the pool directly, so it can put the same voice into the fading and
    // idle states.
    const Sound sound (defaultPatch());
    Pool pool (false);
    pool.start (0, sound, 60, 0.8);
    std::vector<float> left (64), right (64);
    pool.render (left.data(), right.data(), 64);
    Voice& voice = pool.voices.front();
    ASSERT_TRUE (fitsLaneGroup (voice));
    // A voice that fits while it sounds stops fitting once a steal fade starts, and stays out
    // after it goes idle.
    voice.startStealFade (64);
    EXPECT_FALSE (fitsLaneGroup (voice)) << "fading";
    voice.toIdle();
    EXPECT_FALSE (fitsLaneGroup (voice)) << "idle";
}

TEST (VoiceLanes, ShareAGroupOnlyWithTheSameModesWarpsAndRoutes)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
        bool shares;
    };
    const Case cases[] {
        { "another level and wave", { { "ops.1.level", 0.3 }, { "ops.0.bank", 2 } }, true },
        { "another mode", { { "ops.1.mode", 1 } }, false },
        { "another warp", { { "ops.0.warp.type", 4 }, { "ops.0.warp.amount", 0.2 } }, false },
        { "modulation after the warp", { { "ops.0.pmAfterWarp", 1 } }, false },
        { "another route", { { "routing.a.m.8", 0.4 } }, false },
        { "sample by sample", { { "routing.a.m.1", 0.3 } }, false },
    };

    // Every case is compared against a voice on the default patch. The cases use another key, so
    // sharing does not depend on the note played.
    Harness plain (defaultPatch());
    plain.post (noteOn (60));
    plain.render (256);
    const Voice& a = *plain.activeVoices().front();
    for (const Case& c : cases)
    {
        Harness h (patchWith (c.settings));
        h.post (noteOn (64));
        h.render (256);
        const Voice& b = *h.activeVoices().front();
        // Both voices must fit first; otherwise the share result would say nothing about the group
        // rule.
        ASSERT_TRUE (fitsLaneGroup (b)) << c.name;
        EXPECT_EQ (shareLaneGroup (a, b), c.shares) << c.name;
    }
}

} // namespace
