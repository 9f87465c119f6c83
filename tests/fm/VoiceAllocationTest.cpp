/*
 * Tests how the engine hands out, steals, retriggers and releases voices, and what per-voice state
 * (pitch, detune, pan, gain, envelope stage, phase) a note leaves behind. Each test builds a
 * Harness from a patch, posts messages or schedules them at sample times, renders a given number
 * of samples, then reads Voice fields through activeVoices and voicesOfKey. A posted message takes
 * effect only once a render follows, which is why most posts are followed by render (1). noteOnNow
 * starts a note with no render at all. Two randomised tests play hundreds of steps with fixed
 * seeds to check the polyphony cap and that every voice ends after all notes off.
 */
#include "EngineHarness.h"

#include "fm/Envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// Tests count the steal fade down in samples: after one rendered sample it stands at 959.
constexpr int stealFade = 960; // 20 ms at 48 kHz

// A multiset keeps duplicate pitches, since unison gives several voices the same target.
std::multiset<double> pitchesOf (const std::vector<const Voice*>& voices)
{
    std::multiset<double> pitches;
    for (const Voice* v : voices)
        pitches.insert (v->targetPitch);
    return pitches;
}

// Counts active voices in their steal fade; voices in an ordinary release are not included.
int fadingCount (Harness& h)
{
    int n = 0;
    for (const Voice* v : h.activeVoices())
        n += v->isFading() ? 1 : 0;
    return n;
}

TEST (VoiceAllocation, PolyStealsTheOldestVoicesWithAFade)
{
    // Four keys × 3 unison voices fill the 12 voices exactly.
    Harness h (patchWith ({ { "voice.maxVoices", 12 }, { "voice.unison.voices", 3 } }));
    for (const int key : { 60, 62, 64, 65 })
    {
        h.post (noteOn (key));
        // 256 samples between notes give each key a distinct age, with key 60 the oldest.
        h.render (256);
    }
    ASSERT_EQ (h.activeVoices().size(), 12u);

    // The fifth key needs three voices, and the test expects key 60's three to be the ones taken.
    h.post (noteOn (67));
    h.render (1);
    for (const Voice* v : h.voicesOfKey (60))
    {
        EXPECT_TRUE (v->isFading());
        // A stolen voice loses its gate as well as fading.
        EXPECT_FALSE (v->gate);
        EXPECT_EQ (v->fade, stealFade - 1);
    }
    EXPECT_EQ (h.voicesOfKey (60).size(), 3u);
    EXPECT_EQ (fadingCount (h), 3);
    // The new key's voices start while the stolen ones are still fading.
    EXPECT_EQ (h.voicesOfKey (67).size(), 3u);

    // The fade runs its full length, then the voices are free.
    h.render (stealFade - 2);
    EXPECT_EQ (h.voicesOfKey (60).size(), 3u);
    h.render (1);
    EXPECT_TRUE (h.voicesOfKey (60).empty());
    // Back to 12 once the fade ends: three voices for each of keys 62, 64, 65 and 67.
    EXPECT_EQ (h.activeVoices().size(), 12u);
}

TEST (VoiceAllocation, ReleasedVoicesAreStolenFirst)
{
    Patch patch = patchWith ({ { "voice.maxVoices", 12 }, { "voice.unison.voices", 3 } });
    Harness h (patch);
    for (const int key : { 60, 62, 64, 65 })
    {
        h.post (noteOn (key));
        h.render (256);
    }
    // Key 64 is released 16 samples before the new note. The test expects its voices to be taken
    // although key 60 is older.
    h.post (noteOff (64));
    h.render (16);
    h.post (noteOn (67));
    h.render (1);

    for (const Voice* v : h.voicesOfKey (64))
        EXPECT_TRUE (v->isFading());
    for (const Voice* v : h.voicesOfKey (60))
        EXPECT_FALSE (v->isFading());
    EXPECT_EQ (fadingCount (h), 3);
}

TEST (VoiceAllocation, AllVoicesTakenCutsWithoutAFade)
{
    // "Power" chord (4 notes) × 3 unison = 12 voices per key, no polyphony limit below 40.
    Harness h (patchWith ({ { "voice.maxVoices", 40 }, { "voice.unison.voices", 3 }, { "voice.chord.type", 13 } }));
    for (const int key : { 40, 41, 42 })
    {
        h.post (noteOn (key));
        h.render (64);
    }
    // Keys 40–42 take 36 voices, so key 43 finds four free and takes the other eight from key 40,
    // the oldest.
    h.post (noteOn (43));
    h.render (1);

    EXPECT_EQ (h.activeVoices().size(), 40u);
    EXPECT_EQ (h.voicesOfKey (43).size(), 12u);
    // With no fade, the cap of 40 is never exceeded even for a moment.
    EXPECT_EQ (fadingCount (h), 0);
    EXPECT_EQ (h.voicesOfKey (40).size(), 4u); // the 8 oldest were taken over
}

TEST (VoiceAllocation, RepeatedKeyRestartsInsteadOfStacking)
{
    Harness h;
    h.post (noteOn (60));
    h.render (128);
    // The same key again 128 samples later.
    h.post (noteOn (60));
    h.render (1);

    const auto voices = h.voicesOfKey (60);
    // Two voices for key 60: the new one gated and the old one released, instead of two sounding
    // copies.
    ASSERT_EQ (voices.size(), 2u);
    int gated = 0;
    for (const Voice* v : voices)
    {
        if (v->gate)
            ++gated;
        else
            EXPECT_EQ (v->ops[0].env.stage, Env::Release);
    }
    EXPECT_EQ (gated, 1);
}

TEST (VoiceAllocation, ChordsWithInversions)
{
    struct Case
    {
        int type;
        int inversion;
        std::multiset<double> offsets;
    };
    // For Major (0, 4, 7), inversion 2 lifts the two lowest notes an octave, giving 7, 12, 16;
    // inversion −3 lowers all three, giving −12, −8, −5.
    const Case cases[] = {
        { 11, -1, { 0, 2, 3, 7, 10 } }, // "Min9": 14 down an octave
        { 5, 2, { 7, 12, 16 } },        // "Major"
        { 5, -3, { -12, -8, -5 } },
        { 0, 3, { 0 } },                // "Off" has nothing to invert
    };
    for (const auto& c : cases)
    {
        Harness h (patchWith ({ { "voice.chord.type", static_cast<double> (c.type) },
                                { "voice.chord.inversion", static_cast<double> (c.inversion) } }));
        h.post (noteOn (60));
        h.render (1);

        std::multiset<double> offsets;
        for (double p : pitchesOf (h.activeVoices()))
            offsets.insert (p - 60);
        EXPECT_EQ (offsets, c.offsets) << "chord " << c.type << " inversion " << c.inversion;
        // Each voice gets 1/√n, e.g. 1/√5 ≈ 0.447 for the five-note chord.
        const double n = static_cast<double> (c.offsets.size());
        for (const Voice* v : h.activeVoices())
            EXPECT_DOUBLE_EQ (v->gain, 1.0 / std::sqrt (n));
    }
}

TEST (VoiceAllocation, ChordPositionsAndStrum)
{
    // Strum 0.01 s delays each chord note by one more 10 ms step than the note below it.
    Harness h (patchWith ({ { "voice.chord.type", 7 }, { "voice.chord.strum", 0.01 } }));
    h.post (noteOn (48));
    h.render (1);

    const auto voices = h.activeVoices();
    ASSERT_EQ (voices.size(), 4u);
    for (const Voice* v : voices)
    {
        // Offsets 0, 4, 7, 11 are chord positions 0, 1/3, 2/3, 1 and strum steps of 10 ms.
        const int l = v->targetPitch == 48 ? 0 : v->targetPitch == 52 ? 1 : v->targetPitch == 55 ? 2 : 3;
        EXPECT_DOUBLE_EQ (v->chordPos, l / 3.0);
        EXPECT_DOUBLE_EQ (v->ops[0].env.extraDelay, l * 0.01);
        EXPECT_DOUBLE_EQ (v->pitchEnv.extraDelay, l * 0.01);
        // Only the lowest note is in Attack after one sample; the others wait in Delay until their
        // strum step.
        EXPECT_EQ (v->ops[0].env.stage, l == 0 ? Env::Attack : Env::Delay);
    }
}

TEST (VoiceAllocation, UnisonSpreadsDetuneAndPan)
{
    // Three unison voices with detune 12 and spread 0.6.
    Harness h (patchWith ({ { "voice.unison.voices", 3 }, { "voice.unison.detune", 12 }, { "voice.unison.spread", 0.6 } }));
    h.post (noteOn (60));
    h.render (1);

    std::multiset<double> detunes, pans, positions;
    for (const Voice* v : h.activeVoices())
    {
        detunes.insert (v->detune);
        pans.insert (v->pan);
        positions.insert (v->unisonPos);
        // Same 1/√n rule as chords, for three unison voices.
        EXPECT_DOUBLE_EQ (v->gain, 1.0 / std::sqrt (3.0));
    }
    // A detune of 12 sets the outer voices at ±6, half on each side, with the middle voice at 0.
    EXPECT_EQ (detunes, (std::multiset<double> { -6.0, 0.0, 6.0 }));
    EXPECT_EQ (pans, (std::multiset<double> { -0.6, 0.0, 0.6 }));
    // Unison positions run from −1 to 1 whatever the voice count.
    EXPECT_EQ (positions, (std::multiset<double> { -1.0, 0.0, 1.0 }));
}

TEST (VoiceAllocation, HumanizeDetuneStaysInItsRange)
{
    // Unison detune is 0, so any detune seen comes from humanize alone.
    Harness h (patchWith ({ { "voice.humanize.detune", 20 }, { "voice.unison.voices", 2 }, { "voice.unison.detune", 0 } }));
    std::set<double> seen;
    for (int key = 40; key < 52; ++key)
    {
        h.post (noteOn (key));
        h.render (32);
    }
    for (const Voice* v : h.activeVoices())
    {
        EXPECT_GE (v->detune, -20.0);
        // The range is half-open: −20 may occur, 20 may not.
        EXPECT_LT (v->detune, 20.0);
        seen.insert (v->detune);
    }
    // More than ten distinct values shows the detune is drawn per voice rather than fixed.
    EXPECT_GT (seen.size(), 10u);
}

TEST (VoiceAllocation, MonoReturnsToTheHeldKeyAtTheNewVelocity)
{
    for (const double glide : { 0.0, 0.2 })
    {
        // Runs without glide and with 0.2 s glide.
        Harness h (patchWith ({ { "voice.mode", 1 }, { "voice.glide", glide } }));
        h.post (noteOn (57, 60));
        h.render (256);
        // The second key arrives at velocity 110; releasing it returns the line to key 57 at
        // 110/127, not at key 57's own velocity of 60.
        h.post (noteOn (60, 110));
        h.render (4800);
        h.post (noteOff (60));
        h.render (1);

        auto voices = h.activeVoices();
        ASSERT_EQ (voices.size(), 1u);
        const Voice& v = *voices.front();
        EXPECT_EQ (v.note, 57);
        EXPECT_TRUE (v.gate);
        EXPECT_DOUBLE_EQ (v.velocity, 110.0 / 127.0);
        EXPECT_DOUBLE_EQ (v.targetPitch, 57.0);
        if (glide > 0.0)
        {
            // One sample after the return, the glide from 60 toward 57 has barely begun.
            EXPECT_GT (v.pitch, 57.5); // still on its way down from 60
            // A full second later the glide has settled on 57.
            h.render (48000);
            EXPECT_DOUBLE_EQ (h.activeVoices().front()->pitch, 57.0);
        }
        else
        {
            EXPECT_DOUBLE_EQ (v.pitch, 57.0);
        }
        // Only key 57 is still held once key 60 is released.
        EXPECT_EQ (h.proc().heldNoteList(), std::vector<int> { 57 });

        h.post (noteOff (57));
        h.render (1);
        // Releasing the last held key drops the gate, but the voice stays active for its release.
        EXPECT_FALSE (h.activeVoices().front()->gate);
    }
}

TEST (VoiceAllocation, LegatoContinuesEnvelopesOnlyWhileAKeyIsHeld)
{
    Harness h (patchWith ({ { "voice.mode", 2 } }));
    h.post (noteOn (57));
    h.renderSeconds (0.1);
    const Voice& v = *h.activeVoices().front();
    // 0.1 s after the note the envelope is in Decay; that stage and level are the reference.
    ASSERT_EQ (v.ops[0].env.stage, Env::Decay);
    const double levelBefore = v.ops[0].env.level;

    h.post (noteOn (60));
    h.render (1);
    EXPECT_EQ (v.ops[0].env.stage, Env::Decay);
    // Within 1e-3 of the earlier level: the envelope carries on instead of restarting.
    EXPECT_NEAR (v.ops[0].env.level, levelBefore, 1e-3);
    EXPECT_DOUBLE_EQ (v.targetPitch, 60.0);

    h.post (noteOff (57));
    h.post (noteOff (60));
    // Both keys are released and 128 samples rendered before the next key, so the voice is in
    // Release.
    h.render (128);
    ASSERT_EQ (v.ops[0].env.stage, Env::Release);
    h.post (noteOn (62));
    h.render (1);
    // With no key held, the new note restarts the envelope in the same voice object that `v` still
    // refers to.
    EXPECT_EQ (v.ops[0].env.stage, Env::Attack);
    EXPECT_TRUE (v.active);
    EXPECT_EQ (h.activeVoices().size(), 1u);
}

TEST (VoiceAllocation, MonoRestartsEnvelopesOnEveryKey)
{
    Harness h (patchWith ({ { "voice.mode", 1 } }));
    h.post (noteOn (57));
    h.renderSeconds (0.1);
    h.post (noteOn (60));
    h.render (1);
    ASSERT_EQ (h.activeVoices().size(), 1u);
    // Mono restarts Attack even though key 57 is still held.
    EXPECT_EQ (h.activeVoices().front()->ops[0].env.stage, Env::Attack);
}

TEST (VoiceAllocation, GlideOnlyInMonoModesAndOnlyWithGlideTime)
{
    struct Case
    {
        int mode;
        double glide;
        bool glides;
    };
    // Poly with glide time does not glide; mono without glide time does not; mono and legato with
    // 0.3 s do.
    for (const Case c : { Case { 0, 0.3, false }, Case { 1, 0.0, false }, Case { 1, 0.3, true }, Case { 2, 0.3, true } })
    {
        Harness h (patchWith ({ { "voice.mode", static_cast<double> (c.mode) }, { "voice.glide", c.glide } }));
        h.post (noteOn (48));
        h.render (128);
        h.post (noteOn (60));
        // 160 samples into a 0.3 s glide from 48, the pitch must lie between 48 and 59.
        h.render (160);
        for (const Voice* v : h.voicesOfKey (60))
        {
            if (c.glides)
            {
                EXPECT_LT (v->pitch, 59.0) << "mode " << c.mode;
                EXPECT_GT (v->pitch, 48.0) << "mode " << c.mode;
                EXPECT_GT (v->glideTau, 0.0);
            }
            else
            {
                // With no glide, the new note starts exactly on its key.
                EXPECT_DOUBLE_EQ (v->pitch, 60.0) << "mode " << c.mode;
            }
        }
    }
}

TEST (VoiceAllocation, MonoLineChangingSizeFadesTheOldVoicesAndGlidesTheNew)
{
    Harness h (patchWith ({ { "voice.mode", 1 }, { "voice.glide", 0.3 } }));
    h.post (noteOn (48));
    h.render (128);

    Patch wide = h.proc().currentPatch();
    // Unison voices are set straight through the patch's value index on a copy of the running
    // patch.
    wide.values[static_cast<std::size_t> (idx().unisonVoices)] = 3;
    Message change;
    change.kind = Message::SetPatch;
    change.patch = std::make_unique<Patch> (wide);
    h.post (std::move (change));
    // The patch change and the new key are posted together and take effect in the same one-sample
    // render.
    h.post (noteOn (60));
    h.render (1);

    // Only the single voice of the old one-voice line fades.
    EXPECT_EQ (fadingCount (h), 1);
    int newVoices = 0;
    for (const Voice* v : h.voicesOfKey (60))
    {
        ++newVoices;
        // The three new voices start from 48, the old line's pitch.
        EXPECT_LT (v->pitch, 50.0); // starts from the old line's pitch
    }
    EXPECT_EQ (newVoices, 3);
}

TEST (VoiceAllocation, SustainPedalHoldsExactlyTheReleasedKeys)
{
    Harness h;
    h.post (noteOn (60));
    h.post (noteOn (64));
    h.post (sustain (true));
    // The pedal goes down before key 60 is released, so 60 is held by the pedal while 64 is still
    // held by its key.
    h.post (noteOff (60));
    h.render (128);

    EXPECT_TRUE (h.voicesOfKey (60).front()->gate);
    // The sustained list holds only keys released while the pedal was down.
    EXPECT_EQ (h.proc().sustainedNoteList(), std::vector<int> { 60 });

    h.post (sustain (false));
    h.render (1);
    EXPECT_FALSE (h.voicesOfKey (60).front()->gate);
    // Pedal up releases key 60 only; key 64 is still down and keeps its gate.
    EXPECT_TRUE (h.voicesOfKey (64).front()->gate);
    EXPECT_TRUE (h.proc().sustainedNoteList().empty());

    h.post (noteOff (64));
    h.render (1);
    EXPECT_FALSE (h.voicesOfKey (64).front()->gate);
}

TEST (VoiceAllocation, PedalUpAlsoReleasesTheKeyPressedAgain)
{
    Harness h;
    h.post (sustain (true));
    h.post (noteOn (60));
    h.post (noteOff (60));
    // Key 60 is pressed again while the pedal still holds its first voice.
    h.post (noteOn (60));
    h.render (128);

    int gated = 0;
    for (const Voice* v : h.voicesOfKey (60))
        gated += v->gate ? 1 : 0;
    EXPECT_EQ (gated, 1);

    h.post (sustain (false));
    // After pedal up no voice of key 60 is gated, including the one whose key was pressed again.
    h.render (1);
    for (const Voice* v : h.voicesOfKey (60))
        EXPECT_FALSE (v->gate);
}

TEST (VoiceAllocation, AllNotesOffReleasesEveryVoiceAndForgetsTheLists)
{
    Harness h (patchWith ({ { "voice.mode", 1 } }));
    h.post (noteOn (50));
    h.post (noteOn (52));
    h.post (sustain (true));
    h.post (noteOff (52));
    // Clears both the held and the sustained lists, in mono and with the pedal down.
    h.post (allNotesOff());
    h.render (1);

    EXPECT_TRUE (h.proc().heldNoteList().empty());
    EXPECT_TRUE (h.proc().sustainedNoteList().empty());
    for (const Voice* v : h.activeVoices())
        EXPECT_FALSE (v->gate);
}

TEST (VoiceAllocation, NoteOffForASilentOrImpossibleKeyChangesNothing)
{
    Harness h (patchWith ({ { "voice.mode", 1 } }));
    h.post (noteOn (50));
    h.post (sustain (true));
    for (const double key : { 70.0, -3.0, 500.0 })
        h.post (noteOff (static_cast<int> (key)));
    h.render (1);
    // Only key 70 enters the sustained list; the out-of-range keys leave it unchanged.
    EXPECT_EQ (h.proc().sustainedNoteList(), std::vector<int> { 70 });
    // The voice of key 50 keeps its gate.
    EXPECT_TRUE (h.activeVoices().front()->gate);
}

TEST (VoiceAllocation, EnvelopeScaleFollowsVelocityAndKey)
{
    struct Case
    {
        double velSens;
        double keyScale;
        int key;
        double velocity;
        double scale;
    };
    // With velSens 0.5 the scale is 1 − 0.5 × (1 − v): 0.5, 1.0 and 0.75 for v = 0, 1 and ½. The
    // key cases fit keyScale in dB per octave from key 60: +6 at key 72 gives 10^(6/20) ≈ 1.995,
    // and −12 at key 48 gives +12 dB, about 3.98.
    const Case cases[] = {
        { 0.5, 0.0, 60, 0.0, 0.5 },
        { 0.5, 0.0, 60, 127.0, 1.0 },
        { 0.5, 0.0, 60, 63.5, 0.75 },
        { 0.0, 6.0, 72, 1.0, std::pow (10.0, 6.0 / 20.0) },
        { 1.0, -12.0, 48, 127.0, std::pow (10.0, 12.0 / 20.0) },
    };
    for (const auto& c : cases)
    {
        Harness h (patchWith ({ { "ops.2.velSens", c.velSens }, { "ops.2.keyScale", c.keyScale } }));
        // Starts the note straight away with velocity scaled to 0–1, so egScale can be read with
        // no render.
        h.proc().noteOnNow (c.key, c.velocity / 127.0);
        const Voice& v = *h.activeVoices().front();
        EXPECT_NEAR (v.ops[2].egScale, c.scale, 1e-12) << c.velSens << " " << c.keyScale << " " << c.velocity;
    }
}

TEST (VoiceAllocation, OperatorPhasesAtAFreshStart)
{
    {
        // Operator 2 asks for phase 0.6 but has phaseReset off.
        Harness h (patchWith ({ { "ops.1.phase", 0.3 }, { "ops.2.phase", 0.6 }, { "ops.2.phaseReset", 0 } }));
        h.proc().noteOnNow (60, 1.0);
        const Voice& v = *h.activeVoices().front();
        EXPECT_DOUBLE_EQ (v.ops[1].phase, 0.3);
        EXPECT_DOUBLE_EQ (v.ops[2].phase, 0.0); // runs on from construction
    }
    {
        // Two unison voices with operator 1 set to phase 0.3.
        Harness h (patchWith ({ { "voice.unison.voices", 2 }, { "ops.1.phase", 0.3 } }));
        h.proc().noteOnNow (60, 1.0);
        const auto voices = h.activeVoices();
        ASSERT_EQ (voices.size(), 2u);
        for (const Voice* v : voices)
            for (const Op& op : v->ops)
            {
                EXPECT_GE (op.phase, 0.0);
                EXPECT_LT (op.phase, 1.0);
            }
        // The two voices' operator 1 phases must differ, despite the patch phase.
        EXPECT_NE (voices[0]->ops[1].phase, voices[1]->ops[1].phase);
    }
}

TEST (VoiceAllocation, RetriggerOfAQuietVoiceRestartsItsPhases)
{
    // Two unison voices start at random phases; the retrigger puts them back on the patch phase.
    // The output operator waits out a long delay, so the voices are still quiet.
    Harness h (patchWith ({ { "voice.mode", 1 }, { "voice.unison.voices", 2 }, { "ops.3.phase", 0.7 },
                            { "ops.0.env.delay", 1.0 } }));
    h.post (noteOn (50));
    h.render (64);
    ASSERT_EQ (h.activeVoices().size(), 2u);
    // Before the retrigger, the phase does not sit on the patch value.
    EXPECT_NE (h.activeVoices().front()->ops[3].phase, 0.7);

    // One sample rendered after the restart: the phase has moved on by one increment.
    h.post (noteOn (52));
    h.render (1);
    ASSERT_EQ (h.activeVoices().size(), 2u);
    for (const Voice* v : h.activeVoices())
        EXPECT_DOUBLE_EQ (v->ops[3].phase, 0.7 + v->ops[3].increment);
}

// Random playing: keys, velocities, pedal and block sizes.
void playRandomly (Harness& h, std::mt19937& rng, int step)
{
    // Keys 36–50, a choice of action 0–9, and render lengths of 1–700 samples.
    std::uniform_int_distribution<int> key (36, 50), action (0, 9), length (1, 700);
    const int a = action (rng);
    // Actions 0–3 press a key at velocity 1 + 12 × another draw (1 to 109), 4–7 release one, and
    // 8–9 set the pedal, down whenever step is a multiple of 3.
    if (a < 4)
        h.post (noteOn (key (rng), 1 + action (rng) * 12));
    else if (a < 8)
        h.post (noteOff (key (rng)));
    else
        h.post (sustain (step % 3 == 0));
    // Rendered in blocks of 1 to 200 samples, changing with the step.
    h.render (length (rng), 1 + step % 200);
}

TEST (VoiceAllocation, PolyphonyLimitHoldsInEveryMode)
{
    std::mt19937 rng (99);
    for (int mode = 0; mode < 3; ++mode)
    {
        // "Major" × 2 unison: 6 voices per key.
        Harness h (patchWith ({ { "voice.mode", static_cast<double> (mode) }, { "voice.maxVoices", 8 },
                                { "voice.unison.voices", 2 }, { "voice.chord.type", 5 } }));
        // Poly must keep to maxVoices 8; the mono modes play one key at a time, i.e. 6 voices.
        const std::size_t limit = mode == 0 ? 8 : 6;
        for (int step = 0; step < 500; ++step)
        {
            playRandomly (h, rng, step);
            std::size_t busy = 0;
            for (const Voice* v : h.activeVoices())
                busy += v->isFading() ? 0 : 1;
            ASSERT_LE (busy, limit) << "mode " << mode << " step " << step;
        }
    }
}

// Random playing in every mode, with patch changes under sounding notes: afterwards, all notes
// off and the longest release leave every voice idle.
TEST (VoiceAllocation, NoVoiceOutlivesItsRelease)
{
    std::mt19937 rng (1234);
    for (int mode = 0; mode < 3; ++mode)
    {
        auto makePatch = [&] {
            // Each new patch draws its own chord type, inversion, unison count and polyphony cap
            // from rng.
            std::uniform_int_distribution<int> chord (0, 13), unison (1, 3), voices (1, 40), inversion (-3, 3);
            return patchWith ({ { "voice.mode", static_cast<double> (mode) },
                                { "voice.maxVoices", static_cast<double> (voices (rng)) },
                                { "voice.unison.voices", static_cast<double> (unison (rng)) },
                                { "voice.chord.type", static_cast<double> (chord (rng)) },
                                { "voice.chord.inversion", static_cast<double> (inversion (rng)) },
                                { "voice.chord.strum", 0.02 },
                                { "voice.glide", 0.05 },
                                { "ops.0.env.release", 1.5 },
                                { "ops.1.env.release", 2.0 },
                                { "ops.0.env.loop", 1.0 },
                                { "ops.0.env.decay", 0.01 } });
        };
        Harness h (makePatch());
        for (int step = 0; step < 600; ++step)
        {
            // Every 50 steps a new random patch arrives while notes may still sound.
            if (step % 50 == 0)
            {
                Message change;
                change.kind = Message::SetPatch;
                change.patch = std::make_unique<Patch> (makePatch());
                h.post (std::move (change));
            }
            playRandomly (h, rng, step);

            std::unique_ptr<Patch> old;
            // Patches returned through `retired` are freed each step.
            while (h.proc().retired.pop (old))
                old.reset();
        }

        h.post (allNotesOff());
        // 2.0 s is the longest release set in the patch (operator 1), plus 0.1 s of margin.
        h.renderSeconds (2.0 + 0.1);
        EXPECT_TRUE (h.activeVoices().empty()) << "mode " << mode;
    }
}

} // namespace
