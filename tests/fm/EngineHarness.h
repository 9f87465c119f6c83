/*
 * Test support for the FM engine: patches built from the default by path, message builders for
 * notes, sustain and all-notes-off, and the Harness class. Harness owns a Processor and two
 * 8192-sample output buffers. Events go in through the processor's queue with post and take effect
 * on a later process call. render and record advance a sample counter, and each block's start time
 * in seconds is taken from that counter. The voice accessors read processor state between renders.
 */
#pragma once

#include "fm/Message.h"
#include "patch/ParamSpec.h"
#include "patch/Patch.h"
#include "fm/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace nyvel::fm::test
{

using Setting = std::pair<const char*, double>;

// The default patch with some fields changed by path.
inline Patch patchWith (std::initializer_list<Setting> settings)
{
    // Each rejected path fails a non-fatal expectation naming it, and the patch is still returned
    // with every other setting applied.
    Patch patch = defaultPatch();
    for (const auto& [path, value] : settings)
        EXPECT_TRUE (setPath (patch, path, value)) << path;
    return patch;
}

// One patch with every part of the voice busy at once: four audible operators in all three
// modes, a warp and a sync on each, two morphing routings, the filter with drive, every kind
// of modulation route, unison, chords, drift and every character effect.
inline Patch everyFeaturePatch (double hq)
{
    // The caller picks character.hq, so the same busy patch can be run with either quality
    // setting.
    return patchWith ({
        { "character.hq", hq }, { "voice.maxVoices", 40 }, { "voice.unison.voices", 2 }, { "voice.chord.type", 5 },
        { "voice.chord.strum", 0.01 }, { "voice.humanize.detune", 8 }, { "voice.humanize.drift", 0.7 },
        { "routing.morphOn", 1 }, { "routing.morph", 0.4 }, { "routing.index", 1.5 },
        { "routing.a.m.0", 0.5 }, { "routing.a.m.1", 0.6 }, { "routing.a.m.6", 0.4 }, { "routing.a.m.11", 0.3 },
        { "routing.a.m.13", 0.2 }, { "routing.b.m.4", 0.7 }, { "routing.b.m.14", 0.5 }, { "routing.b.m.15", 0.9 },
        { "routing.a.mix.1", 0.6 }, { "routing.a.mix.2", 0.5 }, { "routing.a.mix.3", 0.3 }, { "routing.b.mix.0", 0.8 },
        { "ops.0.warp.type", 1 }, { "ops.0.warp.amount", 0.3 }, { "ops.0.pmAfterWarp", 1 }, { "ops.0.bank", 1 },
        { "ops.0.wave", 0.3 }, { "ops.0.sync.source", 3 }, { "ops.0.sync.mode", 0 },
        { "ops.1.mode", 1 }, { "ops.1.warp.type", 2 }, { "ops.1.warp.amount", -0.5 }, { "ops.1.bank", 6 },
        { "ops.1.wave", 0.5 }, { "ops.1.sync.source", 0 }, { "ops.1.sync.mode", 1 }, { "ops.1.ratio", 2 },
        { "ops.2.mode", 2 }, { "ops.2.warp.type", 4 }, { "ops.2.warp.amount", 0.7 }, { "ops.2.bank", 19 },
        { "ops.2.sync.source", 1 }, { "ops.2.sync.mode", 3 }, { "ops.2.fixed", 1 }, { "ops.2.fixedHz", 330 },
        { "ops.3.warp.type", 9 }, { "ops.3.warp.amount", 1 }, { "ops.3.bank", 3 }, { "ops.3.wave", 0.8 },
        { "ops.3.sync.source", 2 }, { "ops.3.sync.mode", 2 }, { "ops.3.ratio", 3 }, { "ops.3.keytrack", 0.5 },
        { "ops.1.pan", -0.7 }, { "ops.3.pan", 0.9 }, { "ops.2.env.loop", 1 }, { "ops.2.env.decay", 0.05 },
        { "pitchEnv.amount", 2 }, { "lfo1.rate", 6 }, { "lfo2.wave", 5 }, { "lfo2.sync", 1 },
        { "filter.type", 5 }, { "filter.cutoff", 3000 }, { "filter.reso", 0.6 }, { "filter.envAmount", 2 },
        { "filter.keytrack", 0.5 }, { "filter.drive", 0.5 }, { "modEnv1.sustain", 0.3 },
        { "character.era", 0.2 }, { "character.tilt", 0.3 }, { "character.chorus.mix", 0.4 },
        { "character.drift.amount", 0.8 }, { "character.pan", 0.2 }, { "macros.0", 0.6 },
        { "matrix.0.source", 1 }, { "matrix.0.dest", 12 }, { "matrix.0.depth", 0.02 },
        { "matrix.1.source", 2 }, { "matrix.1.dest", 4 }, { "matrix.1.depth", 0.3 },
        { "matrix.2.source", 3 }, { "matrix.2.dest", 1 }, { "matrix.2.depth", 0.5 },
        { "matrix.3.source", 6 }, { "matrix.3.dest", 11 }, { "matrix.3.op", 2 }, { "matrix.3.depth", -0.4 },
        { "matrix.4.source", 8 }, { "matrix.4.dest", 17 }, { "matrix.4.depth", 0.5 },
        { "matrix.5.source", 17 }, { "matrix.5.dest", 2 }, { "matrix.5.depth", 0.3 },
        { "matrix.6.source", 9 }, { "matrix.6.dest", 8 }, { "matrix.6.depth", -0.2 },
        { "matrix.7.source", 13 }, { "matrix.7.dest", 13 }, { "matrix.7.op", 0 }, { "matrix.7.depth", 0.5 },
        { "matrix.8.source", 25 }, { "matrix.8.dest", 18 }, { "matrix.8.op", 3 }, { "matrix.8.depth", 0.25 },
        { "matrix.9.source", 1 }, { "matrix.9.via", 7 }, { "matrix.9.dest", 9 }, { "matrix.9.depth", 0.5 },
        { "matrix.10.source", 14 }, { "matrix.10.dest", 19 }, { "matrix.10.op", 1 }, { "matrix.10.depth", 0.5 },
        { "matrix.11.source", 4 }, { "matrix.11.dest", 15 }, { "matrix.11.op", 0 }, { "matrix.11.depth", 0.3 },
        { "matrix.12.source", 5 }, { "matrix.12.dest", 7 }, { "matrix.12.depth", 0.3 },
        { "matrix.13.source", 16 }, { "matrix.13.dest", 5 }, { "matrix.13.depth", 0.2 },
        { "matrix.14.source", 15 }, { "matrix.14.dest", 6 }, { "matrix.14.depth", 0.3 },
        { "matrix.15.source", 2 }, { "matrix.15.dest", 10 }, { "matrix.15.depth", 0.5 },
        { "macroMap.0.macro", 1 }, { "macroMap.0.dest", 14 }, { "macroMap.0.op", 1 }, { "macroMap.0.depth", 0.4 },
        { "macroMap.1.macro", 1 }, { "macroMap.1.dest", 16 }, { "macroMap.1.depth", -0.2 },
    });
}

inline Message noteOn (int key, double velocity = 100.0, double time = 0.0)
{
    // The velocity defaults to 100 and the time to 0.
    Message m;
    m.kind = Message::NoteOn;
    m.note = key;
    m.velocity = velocity;
    m.time = time;
    return m;
}

inline Message noteOff (int key, double time = 0.0)
{
    Message m;
    m.kind = Message::NoteOff;
    m.note = key;
    m.time = time;
    return m;
}

inline Message sustain (bool down)
{
    Message m;
    m.kind = Message::Sustain;
    // on carries the pedal state, and true means held down.
    m.on = down;
    return m;
}

inline Message allNotesOff()
{
    Message m;
    m.kind = Message::AllNotesOff;
    return m;
}

// An engine driven the way its owner drives it: blocks at a running clock, events by queue.
class Harness
{
public:
    explicit Harness (const Patch& patch = defaultPatch(), double sampleRate = 48000.0)
        : rate (sampleRate), engine (std::make_unique<Processor> (sampleRate, patch))
    {
        // The fixed buffer size caps every block at 8192 frames, whatever block size a caller asks
        // for.
        left.assign (8192, 0.0f);
        right.assign (8192, 0.0f);
    }

    Processor& proc() { return *engine; }

    // A full queue fails the test, but the ASSERT only returns from post, so the calling test
    // keeps running.
    void post (Message message) { ASSERT_TRUE (engine->queue.push (std::move (message))); }

    // Renders `frames` output samples in blocks of at most `block`.
    void render (int frames, int block = 128)
    {
        while (frames > 0)
        {
            // std::min over the three limits keeps each block within the frames left, the
            // requested block size and the buffers.
            const int n = std::min ({ frames, block, static_cast<int> (left.size()) });
            // now() is read before samples grows, so each block is stamped with its own start
            // time.
            engine->process (left.data(), right.data(), n, now());
            samples += n;
            frames -= n;
        }
    }

    // The frame count is truncated, so 0.01 s at 48000 gives 480 frames.
    void renderSeconds (double seconds, int block = 128) { render (static_cast<int> (seconds * rate), block); }

    // Renders `frames` output samples in blocks of at most `block` and keeps all of them.
    struct Recording
    {
        std::vector<float> left, right;
    };

    // Each block is copied out of the shared buffers before the next one overwrites them, and
    // render(n, n) renders exactly one block.
    Recording record (int frames, int block = 128)
    {
        Recording out;
        out.left.reserve (static_cast<std::size_t> (frames));
        out.right.reserve (static_cast<std::size_t> (frames));
        while (frames > 0)
        {
            const int n = std::min ({ frames, block, static_cast<int> (left.size()) });
            render (n, n);
            out.left.insert (out.left.end(), left.begin(), left.begin() + n);
            out.right.insert (out.right.end(), right.begin(), right.begin() + n);
            frames -= n;
        }
        return out;
    }

    // The running time in seconds is the number of frames rendered divided by the rate given at
    // construction.
    double now() const { return static_cast<double> (samples) / rate; }
    long long elapsedSamples() const { return samples; }

    // The reference points into the processor's voice storage, so later renders change what it
    // shows.
    const Voice& voice (int i) { return engine->voiceState (i); }

    // Every one of the numVoices slots is scanned, and the pointers refer to live engine state
    // that stays valid only as long as the Harness.
    std::vector<const Voice*> activeVoices()
    {
        std::vector<const Voice*> list;
        for (int i = 0; i < Processor::numVoices; ++i)
            if (engine->voiceState (i).active)
                list.push_back (&engine->voiceState (i));
        return list;
    }

    std::vector<const Voice*> voicesOfKey (int key)
    {
        std::vector<const Voice*> list;
        // Only active voices are searched, so a key whose voices have all finished gives an empty
        // list.
        for (const Voice* v : activeVoices())
            if (v->note == key)
                list.push_back (v);
        return list;
    }

    // The buffers are public so tests can read the last block, but only the first n frames of the
    // latest render are fresh.
    std::vector<float> left, right;

private:
    double rate;
    std::unique_ptr<Processor> engine;
    long long samples = 0;
};

} // namespace nyvel::fm::test
