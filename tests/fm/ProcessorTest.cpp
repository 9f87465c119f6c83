/*
 * Checks the Processor's timing and state rules: events scheduled in seconds land on their exact
 * sample clock, queued messages apply at block starts, and a full queue refuses the excess. Patch
 * swaps repoint voices into the new values and hand replaced or refused patches back through the
 * retired ring. Oversampling follows hq and a rate limit, and voice states must come out identical
 * whatever block sizes the harness renders in. Fuzz and allocation-trap runs check that bad input
 * stays finite and that rendering a block allocates nothing.
 */
#include "EngineHarness.h"

#include "fm/Envelope.h"
#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// scheduled() turns sample indices into seconds at this rate, so the expected start clocks below
// (such as 228 for sample 228) only hold when the harness renders at this rate too.
constexpr double sr = 48000.0;

// Overwrites any time already in m with sample / rate; for example, sample 228 at 48000 gives
// 0.00475 s, which the processor maps back onto its own sample clock.
Message scheduled (Message m, double sample, double rate = sr)
{
    m.time = sample / rate;
    return m;
}

// The message owns a heap copy of the patch through a unique_ptr, so the processor can take it
// over and later hand the patch it replaces to the retired ring.
Message setPatch (const Patch& patch)
{
    Message m;
    m.kind = Message::SetPatch;
    m.patch = std::make_unique<Patch> (patch);
    return m;
}

// Pops every patch the processor has put on the retired ring, counting them; each one is freed
// when the next pop overwrites old or when old goes out of scope.
int drainRetired (Processor& proc)
{
    int count = 0;
    std::unique_ptr<Patch> old;
    while (proc.retired.pop (old))
        ++count;
    return count;
}

// With hq the clock counts oversampled frames: at factor 2 a note at frame 228 must start at clock
// 456.
TEST (Processor, ScheduledNoteStartsAtItsOwnSample)
{
    for (const bool hq : { false, true })
    {
        Harness h (patchWith ({ { "character.hq", hq ? 1.0 : 0.0 } }));
        const int os = h.proc().getOversampling();
        ASSERT_EQ (os, hq ? 2 : 1);

        // One block is rendered first so that the note falls 100 frames into the second block
        // rather than at clock zero.
        h.render (128);
        h.proc().scheduleDirect (scheduled (noteOn (60), 128 + 100));
        h.render (128);

        const auto voices = h.activeVoices();
        ASSERT_EQ (voices.size(), 1u);
        EXPECT_EQ (voices.front()->startClock, (128 + 100) * os);
    }
}

// Sample 100 is already behind the clock by the time it is scheduled, so the note must start at
// the block start, 256, not be dropped; sample 389 lies beyond the 256..383 block and must stay
// pending (count 1) until the next block reaches it.
TEST (Processor, ScheduledEventsAcrossBlockBoundariesAndInThePast)
{
    Harness h;
    h.render (256);
    h.proc().scheduleDirect (scheduled (noteOn (60), 100)); // already past
    h.proc().scheduleDirect (scheduled (noteOn (62), 256 + 128 + 5));
    h.render (128);
    ASSERT_EQ (h.voicesOfKey (60).size(), 1u);
    EXPECT_EQ (h.voicesOfKey (60).front()->startClock, 256);
    EXPECT_TRUE (h.voicesOfKey (62).empty());
    EXPECT_EQ (h.proc().pendingCount(), 1u);

    h.render (128);
    ASSERT_EQ (h.voicesOfKey (62).size(), 1u);
    EXPECT_EQ (h.voicesOfKey (62).front()->startClock, 256 + 128 + 5);
}

// A note-on and note-off at the same sample must apply in arrival order, leaving a voice whose
// gate is already closed.
TEST (Processor, EqualTimesKeepArrivalOrder)
{
    {
        Harness h;
        h.proc().scheduleDirect (scheduled (noteOn (60), 50));
        h.proc().scheduleDirect (scheduled (noteOff (60), 50));
        h.render (128);
        ASSERT_EQ (h.voicesOfKey (60).size(), 1u);
        EXPECT_FALSE (h.voicesOfKey (60).front()->gate);
    }
    {
        // Held notes come out in time order, with the two notes at sample 50 kept in arrival order
        // (60 at 20, then 64, 67); the first active voice must play 67, the last one to arrive.
        Harness h (patchWith ({ { "voice.mode", 1 } }));
        h.proc().scheduleDirect (scheduled (noteOn (64), 50));
        h.proc().scheduleDirect (scheduled (noteOn (60), 20));
        h.proc().scheduleDirect (scheduled (noteOn (67), 50));
        h.render (128);
        EXPECT_EQ (h.proc().heldNoteList(), (std::vector<int> { 60, 64, 67 }));
        EXPECT_EQ (h.activeVoices().front()->note, 67);
    }
}

// post() goes through the queue, whose messages take effect at the next block start, here clock
// 64, whatever time they carry.
TEST (Processor, QueuedMessagesApplyAtTheStartOfTheNextBlock)
{
    Harness h;
    h.render (64);
    h.post (noteOn (60, 100, 99.0)); // a queued message's time is not looked at
    h.render (128);
    ASSERT_EQ (h.activeVoices().size(), 1u);
    EXPECT_EQ (h.activeVoices().front()->startClock, 64);
}

// push() returns false once the queue is full: the first 254 bends plus note 60 are accepted
// (255), and every note-70 push after that is refused.
TEST (Processor, AFullQueueDeliversTheFirst255Messages)
{
    Harness h (patchWith ({ { "voice.maxVoices", 40 } }));
    int accepted = 0;
    for (int i = 0; i < 300; ++i)
    {
        Message m;
        if (i < 254)
        {
            m.kind = Message::PitchBend;
            m.value = 0.25;
        }
        else
        {
            m = noteOn (i == 254 ? 60 : 70);
        }
        accepted += h.proc().queue.push (std::move (m)) ? 1 : 0;
    }
    EXPECT_EQ (accepted, 255);

    h.render (128);
    // All 254 bends apply before note 60, and the queue ends up empty after one block.
    EXPECT_DOUBLE_EQ (h.proc().getBend(), 0.25);
    EXPECT_EQ (h.voicesOfKey (60).size(), 1u);
    EXPECT_TRUE (h.voicesOfKey (70).empty());
    EXPECT_TRUE (h.proc().queue.empty());
}

// A zero velocity must release the held voice rather than start a new one, so key 60 keeps exactly
// one voice with its gate closed.
TEST (Processor, ZeroVelocityNoteOnReleases)
{
    Harness h;
    h.post (noteOn (60));
    h.render (128);
    h.post (noteOn (60, 0.0));
    // One frame is enough, because queued messages apply at the block start.
    h.render (1);
    ASSERT_EQ (h.voicesOfKey (60).size(), 1u);
    EXPECT_FALSE (h.voicesOfKey (60).front()->gate);
}

// Bends are clamped to [-1, 1]; the same harness carries the bend from case to case, so the NaN
// case shows a reset to 0 rather than keeping the previous -1.
TEST (Processor, PitchBendIsClampedAndNaNCentres)
{
    struct Case
    {
        double value;
        double bend;
    };
    Harness h;
    for (const Case c : { Case { 0.5, 0.5 }, Case { 3.0, 1.0 }, Case { -7.0, -1.0 },
                          Case { std::numeric_limits<double>::quiet_NaN(), 0.0 } })
    {
        Message m;
        m.kind = Message::PitchBend;
        m.value = c.value;
        h.post (std::move (m));
        h.render (16);
        EXPECT_DOUBLE_EQ (h.proc().getBend(), c.bend) << c.value;
    }
}

TEST (Processor, OversamplingFollowsHqAndTheRateLimit)
{
    struct Case
    {
        double rate;
        double hq;
        double limit;
        int factor;
    };
    // A limit of 0 means no limit (96000 still doubles), and a rate equal to the limit is not
    // oversampled (88000 gives 1).
    const Case cases[] = {
        { 44100, 1, 88000, 2 }, { 96000, 1, 88000, 1 }, { 96000, 1, 0, 2 },
        { 44100, 0, 0, 1 },     { 88000, 1, 88000, 1 },
    };
    for (const auto& c : cases)
    {
        Processor proc (c.rate, patchWith ({ { "character.hq", c.hq } }));
        proc.hqLimitRate = c.limit;
        // The limit is set after construction, so patchChanged is called to make the oversampling
        // factor reflect it.
        proc.patchChanged();
        EXPECT_EQ (proc.getOversampling(), c.factor) << c.rate << " " << c.limit;
        EXPECT_DOUBLE_EQ (proc.getInternalRate(), c.rate * c.factor);
    }
}

TEST (Processor, TogglingHqCutsSoundingNotes)
{
    Harness h;
    h.post (noteOn (60));
    h.post (noteOn (64));
    h.render (256);
    ASSERT_EQ (h.activeVoices().size(), 2u);

    // Switching hq changes the internal rate, and every sounding voice must be cut at once.
    h.post (setPatch (patchWith ({ { "character.hq", 1 } })));
    h.render (1);
    EXPECT_TRUE (h.activeVoices().empty());
    EXPECT_EQ (h.proc().getOversampling(), 2);

    // Any other change leaves sounding notes alone.
    h.post (noteOn (60));
    h.render (64);
    // hq stays 1 here and only a decay changes, so the held note must keep sounding.
    h.post (setPatch (patchWith ({ { "character.hq", 1 }, { "ops.0.env.decay", 3.0 } })));
    h.render (1);
    EXPECT_EQ (h.activeVoices().size(), 1u);
}

TEST (Processor, TakesTheQuietPathAfterTheChorusTail)
{
    Harness h;
    // Ten quiet blocks bring the silent count to 10; on the quiet path the count stops there while
    // the clock keeps advancing and the output stays zero.
    h.render (10 * 128);
    EXPECT_EQ (h.proc().getSilentBlocks(), 10);
    const double clock = h.proc().getSampleClock();

    h.render (10 * 128);
    EXPECT_EQ (h.proc().getSilentBlocks(), 10); // quiet blocks skip the count
    EXPECT_DOUBLE_EQ (h.proc().getSampleClock(), clock + 10 * 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (h.left[static_cast<std::size_t> (i)], 0.0f);

    // A note due inside the next block leaves the quiet path at once, at its own sample.
    h.proc().scheduleDirect (scheduled (noteOn (60), 20 * 128 + 127));
    h.render (128);
    ASSERT_EQ (h.activeVoices().size(), 1u);
    EXPECT_EQ (h.activeVoices().front()->startClock, 20 * 128 + 127);
    EXPECT_EQ (h.proc().getSilentBlocks(), 0);
}

// Control steps fall on a 16-frame grid and each step advances the envelope to the next grid
// point: the note at 100 is controlled at once up to 112 (elapsed 12), the step at 112 reaches 28,
// and the step at 128 reaches 44 even though only frames 128..142 were rendered.
TEST (Processor, NewVoicesAreControlledAtOnceThenOnTheGrid)
{
    Harness h;
    h.proc().scheduleDirect (scheduled (noteOn (60), 100)); // 4 samples into a control period
    h.render (112);
    const Voice& v = *h.activeVoices().front();
    EXPECT_FALSE (v.controlPending);
    EXPECT_DOUBLE_EQ (v.pitchEnv.elapsed, 12.0);
    h.render (16);
    EXPECT_DOUBLE_EQ (v.pitchEnv.elapsed, 28.0);
    h.render (15);
    EXPECT_DOUBLE_EQ (v.pitchEnv.elapsed, 44.0); // a period is controlled once, at its start
}

// Copies of voice fields taken by value, so two separately run engines can be compared after the
// fact.
struct EnvSnapshot
{
    int stage;
    double level, elapsed;
};

struct VoiceSnapshot
{
    bool active, gate;
    int note, fade;
    double startClock, pitch, glideTau;
    std::vector<EnvSnapshot> envs;
    double lfoPhase[2], lfoValue[2], lfoRandom[2];
};

// Covers every voice slot, idle ones included, so a slot that only one run used also shows up as a
// difference.
std::vector<VoiceSnapshot> snapshot (Processor& proc)
{
    std::vector<VoiceSnapshot> all;
    for (int i = 0; i < Processor::numVoices; ++i)
    {
        const Voice& v = proc.voiceState (i);
        VoiceSnapshot s { v.active, v.gate, v.note, v.fade, v.startClock, v.pitch, v.glideTau, {}, {}, {}, {} };
        // A fixed order of seven envelopes (four operators, pitch, two mod envelopes) keeps the
        // indices comparable between snapshots.
        for (const Env* env : { &v.ops[0].env, &v.ops[1].env, &v.ops[2].env, &v.ops[3].env, &v.pitchEnv,
                                &v.modEnv[0], &v.modEnv[1] })
            s.envs.push_back ({ env->stage, env->level, env->elapsed });
        for (int k = 0; k < 2; ++k)
        {
            s.lfoPhase[k] = v.lfo[static_cast<std::size_t> (k)].phase;
            s.lfoValue[k] = v.lfo[static_cast<std::size_t> (k)].value;
            s.lfoRandom[k] = v.lfo[static_cast<std::size_t> (k)].randCurrent;
        }
        all.push_back (s);
    }
    return all;
}

// Every field must match exactly except LFO phase and value; the size check is an ASSERT, so the
// loop never indexes past a shorter list.
void expectSameStates (const std::vector<VoiceSnapshot>& a, const std::vector<VoiceSnapshot>& b, const std::string& where)
{
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (where + ", voice " + std::to_string (i));
        EXPECT_EQ (a[i].active, b[i].active);
        EXPECT_EQ (a[i].gate, b[i].gate);
        EXPECT_EQ (a[i].note, b[i].note);
        EXPECT_EQ (a[i].fade, b[i].fade);
        EXPECT_EQ (a[i].startClock, b[i].startClock);
        EXPECT_EQ (a[i].pitch, b[i].pitch);
        EXPECT_EQ (a[i].glideTau, b[i].glideTau);
        for (std::size_t e = 0; e < a[i].envs.size(); ++e)
        {
            EXPECT_EQ (a[i].envs[e].stage, b[i].envs[e].stage) << "envelope " << e;
            EXPECT_EQ (a[i].envs[e].level, b[i].envs[e].level) << "envelope " << e;
            EXPECT_EQ (a[i].envs[e].elapsed, b[i].envs[e].elapsed) << "envelope " << e;
        }
        for (int k = 0; k < 2; ++k)
        {
            // Clock-derived phases may differ in the last bits with the block start times.
            EXPECT_NEAR (a[i].lfoPhase[k], b[i].lfoPhase[k], 1e-9) << "lfo " << k;
            EXPECT_NEAR (a[i].lfoValue[k], b[i].lfoValue[k], 1e-8) << "lfo " << k;
            EXPECT_EQ (a[i].lfoRandom[k], b[i].lfoRandom[k]) << "lfo " << k;
        }
    }
}

// Plays one fixed sequence of scheduled notes in blocks of `block` frames and records the voices
// at a few checkpoints (the last ones during and after the releases).
std::vector<std::vector<VoiceSnapshot>> playSequence (const Patch& patch, int block)
{
    // Every run schedules the same notes at the same frames before rendering, so any difference in
    // state comes from how the frames were split into blocks.
    Harness h (patch);
    int key = 48;
    for (int s = 3; s < 32000; s += 1237)
    {
        h.proc().scheduleDirect (scheduled (noteOn (key, 30 + key), s));
        if (key % 3 != 0)
            h.proc().scheduleDirect (scheduled (noteOff (key), s + 611));
        key += 5 - (key % 7);
    }
    // The all-notes-off lands after the last note, so the final checkpoint sees the releases under
    // way.
    h.proc().scheduleDirect (scheduled (allNotesOff(), 33003));

    std::vector<std::vector<VoiceSnapshot>> states;
    for (const int checkpoint : { 1000, 7777, 20000, 33333, 40000 })
    {
        // The frame count is taken from elapsedSamples, so each checkpoint is hit on the same
        // absolute frame whatever the block size.
        h.render (checkpoint - static_cast<int> (h.elapsedSamples()), block);
        states.push_back (snapshot (h.proc()));
    }
    return states;
}

// A 4096-frame block is the reference; blocks of 1, 7 and 128 must give identical control states
// at every checkpoint, for one setting with hq and voice.mode at 0 and one with both at 1.
TEST (Processor, ControlStatesDoNotDependOnBlockSizes)
{
    for (const auto& [hq, mode] : { std::pair { 0.0, 0.0 }, std::pair { 1.0, 1.0 } })
    {
        const Patch patch = patchWith ({ { "character.hq", hq }, { "voice.mode", mode }, { "voice.glide", 0.08 },
                                         { "voice.unison.voices", 2 }, { "voice.chord.type", 6 },
                                         { "voice.chord.strum", 0.003 }, { "voice.maxVoices", 9 },
                                         { "lfo1.sync", 1 }, { "lfo1.wave", 5 }, { "lfo1.division", 13 },
                                         { "lfo2.rate", 3.3 }, { "lfo2.wave", 6 }, { "lfo2.delay", 0.05 },
                                         { "lfo2.fade", 0.1 }, { "modEnv1.loop", 1 }, { "modEnv1.decay", 0.013 },
                                         { "ops.1.env.attack", 0.0071 }, { "ops.1.env.release", 0.09 } });
        const auto reference = playSequence (patch, 4096);
        for (const int block : { 1, 7, 128 })
        {
            const auto states = playSequence (patch, block);
            for (std::size_t c = 0; c < states.size(); ++c)
                expectSameStates (reference[c], states[c],
                                  "block " + std::to_string (block) + ", hq " + std::to_string (hq) + ", mode "
                                      + std::to_string (mode) + ", checkpoint " + std::to_string (c));
        }
    }
}

// lfo1 has a rate but no sync, and its phase must come from the shared clock: notes started
// through the queue at 1000 and 2234 and one scheduled at 2311 all read the same phase.
TEST (Processor, FreeLfosShareOnePhaseAcrossQueuedNotes)
{
    Harness h (patchWith ({ { "lfo1.rate", 5.0 } }));
    h.render (1000);
    h.post (noteOn (60));
    h.render (1234);
    h.post (noteOn (64));
    h.proc().scheduleDirect (scheduled (noteOn (67), 1000 + 1234 + 77));
    h.render (4000);

    const auto voices = h.activeVoices();
    ASSERT_EQ (voices.size(), 3u);
    for (const Voice* v : voices)
        EXPECT_NEAR (v->lfo[0].phase, voices.front()->lfo[0].phase, 1e-9);
}

// Two engines fed identical events must end in identical states, including per-voice detune under
// humanize and unison.
TEST (Processor, SameEventsGiveTheSameStates)
{
    const Patch patch = patchWith ({ { "voice.humanize.detune", 30 }, { "voice.unison.voices", 3 }, { "lfo1.wave", 5 } });
    Harness a (patch), b (patch);
    for (Harness* h : { &a, &b })
    {
        for (int i = 0; i < 20; ++i)
        {
            h->post (noteOn (40 + 3 * i));
            h->render (300);
            // Releases trail the note-ons at half their pace, so some voices are still held at the
            // end.
            h->post (noteOff (40 + 3 * (i / 2)));
        }
    }
    const auto sa = snapshot (a.proc());
    const auto sb = snapshot (b.proc());
    expectSameStates (sa, sb, "twin engines");
    for (int i = 0; i < Processor::numVoices; ++i)
        EXPECT_EQ (a.voice (i).detune, b.voice (i).detune);
}

// After 0.1 s the first operator is in Decay; a 0.05 s decay is already over by then, so after the
// swap the envelope must jump to Sustain.
TEST (Processor, PatchChangeKeepsEnvelopesRunningOnTheNewValues)
{
    Harness h;
    h.post (noteOn (60));
    h.renderSeconds (0.1);
    const Voice& v = *h.activeVoices().front();
    ASSERT_EQ (v.ops[0].env.stage, Env::Decay);

    h.post (setPatch (patchWith ({ { "ops.0.env.decay", 0.05 }, { "ops.0.velSens", 0.0 } })));
    h.render (1);
    const Patch& current = h.proc().currentPatch();
    // Envelopes read their parameters through a pointer into the current patch's values, and a
    // swap must repoint them.
    EXPECT_EQ (v.ops[0].env.params, current.values.data() + idx().op[0] + OpField::env);
    EXPECT_EQ (v.ops[0].env.stage, Env::Sustain); // 0.1 s in, the shorter decay is over
    // With velSens at 0 the operator's envelope scale must come out as exactly 1.
    EXPECT_DOUBLE_EQ (v.ops[0].egScale, 1.0);

    // Idle voices follow too, so none keeps a pointer into a retired patch.
    EXPECT_EQ (h.voice (39).ops[0].env.params, current.values.data() + idx().op[0] + OpField::env);
    EXPECT_EQ (h.voice (39).pitchEnv.params, current.values.data() + idx().pitchEnv);
    // Exactly one patch, the one replaced, lands on the retired ring.
    EXPECT_EQ (drainRetired (h.proc()), 1);
}

// Seventy swaps replace seventy patches, the harness's first one included; the ring takes 63, and
// the last transpose applied is 69 % 40 = 29.
TEST (Processor, ReplacedPatchesWaitForTheOwnerUntilTheRingIsFull)
{
    Harness h;
    for (int i = 0; i < 70; ++i)
        h.post (setPatch (patchWith ({ { "voice.transpose", static_cast<double> (i % 40) } })));
    h.render (128);
    EXPECT_DOUBLE_EQ (h.proc().currentPatch().values[static_cast<std::size_t> (idx().transpose)], 69 % 40);
    EXPECT_EQ (drainRetired (h.proc()), 63); // the rest were freed on the spot
}

// A NaN maxVoices is repaired to 12, a huge unison count is clamped to 3, and the surplus value is
// dropped so the size is numCount.
TEST (Processor, PatchesAreRepairedOrRefused)
{
    Harness h;
    Patch damaged = defaultPatch();
    damaged.values[static_cast<std::size_t> (idx().maxVoices)] = std::numeric_limits<double>::quiet_NaN();
    damaged.values[static_cast<std::size_t> (idx().unisonVoices)] = 1e9;
    damaged.values.push_back (5.0);
    h.post (setPatch (damaged));
    h.render (1);
    const Patch& repaired = h.proc().currentPatch();
    EXPECT_EQ (repaired.values.size(), static_cast<std::size_t> (numCount()));
    EXPECT_DOUBLE_EQ (repaired.values[static_cast<std::size_t> (idx().maxVoices)], 12.0);
    EXPECT_DOUBLE_EQ (repaired.values[static_cast<std::size_t> (idx().unisonVoices)], 3.0);
    EXPECT_EQ (drainRetired (h.proc()), 1);

    // A patch with too few values is refused and a SetPatch without a patch changes nothing: the
    // current patch stays the same object, and the refused patch comes back through the retired
    // ring.
    Patch shortPatch;
    shortPatch.name = "short";
    shortPatch.values.assign (10, 0.0);
    h.post (setPatch (shortPatch));
    Message empty;
    empty.kind = Message::SetPatch;
    h.post (std::move (empty));
    h.render (1);
    EXPECT_EQ (&h.proc().currentPatch(), &repaired);
    std::unique_ptr<Patch> back;
    ASSERT_TRUE (h.proc().retired.pop (back));
    EXPECT_EQ (back->name, "short");
}

TEST (Processor, PanicSilencesEveryVoice)
{
    // Three unison voices for each of two notes give six active voices.
    Harness h (patchWith ({ { "voice.unison.voices", 3 } }));
    h.post (noteOn (60));
    h.post (noteOn (64));
    h.render (256);
    ASSERT_EQ (h.activeVoices().size(), 6u);
    // Called directly, outside process(): every slot must be idle at once, with no release stage.
    h.proc().panicReset();
    EXPECT_TRUE (h.activeVoices().empty());
    for (int i = 0; i < Processor::numVoices; ++i)
        EXPECT_EQ (h.voice (i).ops[0].env.stage, Env::Idle);
}

// A NaN host time continues the internal clock from 128, so a note scheduled at 138 starts at
// clock 138.
TEST (Processor, MissingClockTimeContinuesTheClock)
{
    Harness h;
    std::vector<float> l (128), r (128);
    h.proc().process (l.data(), r.data(), 128, 0.0);
    h.proc().scheduleDirect (scheduled (noteOn (60), 128 + 10));
    h.proc().process (l.data(), r.data(), 128, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ (h.activeVoices().size(), 1u);
    EXPECT_EQ (h.activeVoices().front()->startClock, 138);
}

TEST (Processor, AudioPathDoesNotAllocate)
{
    for (const double hq : { 0.0, 1.0 })
    {
        Harness h (patchWith ({ { "character.hq", hq }, { "voice.unison.voices", 3 }, { "voice.chord.type", 11 },
                                { "voice.humanize.detune", 10 }, { "character.chorus.mix", 0.5 } }));
        const Patch mono = patchWith ({ { "character.hq", hq }, { "voice.mode", 2 }, { "voice.glide", 0.1 } });
        // The 200 scheduled notes and the first block are created outside the trap, so only the
        // rendering of later blocks is counted.
        for (int i = 0; i < 200; ++i)
            h.proc().scheduleDirect (scheduled (noteOn (30 + i % 60), i * 301));
        h.render (128); // first block: everything built

        std::mt19937 rng (7);
        std::uniform_int_distribution<int> key (30, 90), action (0, 5);
        int allocations = 0;
        for (int block = 0; block < 600; ++block)
        {
            Message m;
            switch (action (rng))
            {
                case 0: m = noteOn (key (rng)); break;
                case 1: m = noteOff (key (rng)); break;
                case 2: m = sustain (block % 2 == 0); break;
                case 3: m.kind = Message::PitchBend; m.value = 0.3; break;
                // A mono patch swap is posted only when action 4 falls on a block that is a
                // multiple of 100; its replaced patch must go to the ring rather than be freed
                // inside the render.
                case 4: m = block % 100 == 0 ? setPatch (mono) : noteOn (key (rng)); break;
                default: m = allNotesOff(); break;
            }
            h.post (std::move (m));

            // Messages are built and posted before the trap exists, so only allocations made by
            // render count.
            nyvel::test::AllocationTrap trap;
            h.render (128);
            allocations += trap.allocations();
        }
        EXPECT_EQ (allocations, 0) << "hq " << hq;
        // Frees the retired patches outside the trap once all the blocks have run.
        drainRetired (h.proc());
    }
}

// Every patch value anywhere in (or beyond) its range, and odd event values: nothing escapes
// as NaN, infinity or an exception, and the voices' control state stays finite.
TEST (Processor, FuzzedPatchesAndEventsStayFinite)
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    auto randomPatch = [&] {
        Patch p = defaultPatch();
        for (const auto& row : spec())
        {
            if (row.kind == String)
                continue;
            double& v = p.values[static_cast<std::size_t> (row.index)];
            // For u below 0.01 the value becomes NaN, below 0.02 -inf, below 0.035 -1e12, below
            // 0.05 1e12, below 0.6 a value inside its range; otherwise the default stays.
            const double u = unit (rng);
            if (u < 0.02)
                v = u < 0.01 ? nan : -inf;
            else if (u < 0.05)
                v = (u < 0.035 ? -1e12 : 1e12);
            else if (u < 0.6)
                v = row.min + (row.max - row.min) * unit (rng);
        }
        return p;
    };

    for (int round = 0; round < 12; ++round)
    {
        // Rounds alternate 44100 and 96000 Hz, and every third round sets an 88000 Hz limit,
        // applied through patchChanged.
        Harness h (randomPatch(), round % 2 == 0 ? 44100.0 : 96000.0);
        h.proc().hqLimitRate = round % 3 == 0 ? 88000.0 : 0.0;
        h.proc().patchChanged();
        for (int i = 0; i < 30; ++i)
        {
            Message odd = noteOn (static_cast<int> (unit (rng) * 127));
            // Every 7th event gets a NaN time and other multiples of 5 an infinite one; notes
            // become NaN or 1e40, and velocities infinite or anywhere in -20..180.
            odd.time = i % 7 == 0 ? nan : i % 5 == 0 ? inf : unit (rng) * 3.0;
            odd.note = i % 4 == 0 ? nan : i % 9 == 0 ? 1e40 : odd.note;
            odd.velocity = i % 6 == 0 ? inf : unit (rng) * 200 - 20;
            h.proc().scheduleDirect (odd);
        }
        for (int block = 0; block < 250; ++block)
        {
            if (block % 60 == 30)
                h.post (setPatch (randomPatch()));
            if (block % 10 == 0)
                h.post (noteOn (static_cast<int> (unit (rng) * 127), 1 + unit (rng) * 126));
            if (block % 10 == 5)
            {
                Message bend;
                bend.kind = Message::PitchBend;
                bend.value = block % 20 == 5 ? nan : unit (rng) * 4 - 2;
                h.post (std::move (bend));
            }
            if (block % 17 == 0)
                h.post (noteOff (static_cast<int> (unit (rng) * 127)));
            // Frame counts run from 1 to 250, rendered in blocks of at most 128.
            h.render (1 + block % 300, 128);
            // Draining every block keeps the retired ring from filling during the run.
            drainRetired (h.proc());

            for (int j = 0; j < 1 + block % 128; ++j)
            {
                ASSERT_TRUE (std::isfinite (h.left[static_cast<std::size_t> (j)]));
                ASSERT_TRUE (std::isfinite (h.right[static_cast<std::size_t> (j)]));
                ASSERT_LE (std::abs (h.left[static_cast<std::size_t> (j)]), 2.0f);
            }
            for (const Voice* v : h.activeVoices())
            {
                ASSERT_TRUE (std::isfinite (v->pitch)) << "round " << round;
                ASSERT_TRUE (std::isfinite (v->pitchEnv.level));
                ASSERT_TRUE (std::isfinite (v->modEnv[0].level));
                ASSERT_TRUE (std::isfinite (v->lfo[0].value) && std::isfinite (v->lfo[1].value));
                for (const Op& op : v->ops)
                    ASSERT_TRUE (std::isfinite (op.env.level) && std::isfinite (op.egScale));
            }
        }
    }
}

// Zero, negative, NaN and overflowing rates must all leave the engine with a finite positive rate
// that still sounds a note in voice slot 0.
TEST (Processor, UnusableSampleRatesStillGiveAWorkingEngine)
{
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1e300 })
    {
        Processor proc (rate, defaultPatch());
        EXPECT_TRUE (std::isfinite (proc.getSampleRate()));
        EXPECT_GT (proc.getSampleRate(), 0.0);
        std::vector<float> l (64), r (64);
        proc.noteOnNow (60, 1.0);
        proc.process (l.data(), r.data(), 64, 0.0);
        EXPECT_TRUE (proc.voiceState (0).active);
    }
}

} // namespace
