#pragma once

#include "fm/Message.h"
#include "fm/ParamSpec.h"
#include "fm/Patch.h"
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
    Patch patch = defaultPatch();
    for (const auto& [path, value] : settings)
        EXPECT_TRUE (setPath (patch, path, value)) << path;
    return patch;
}

inline Message noteOn (int key, double velocity = 100.0, double time = 0.0)
{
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
        left.assign (8192, 0.0f);
        right.assign (8192, 0.0f);
    }

    Processor& proc() { return *engine; }

    void post (Message message) { ASSERT_TRUE (engine->queue.push (std::move (message))); }

    // Renders `frames` output samples in blocks of at most `block`.
    void render (int frames, int block = 128)
    {
        while (frames > 0)
        {
            const int n = std::min ({ frames, block, static_cast<int> (left.size()) });
            engine->process (left.data(), right.data(), n, now());
            samples += n;
            frames -= n;
        }
    }

    void renderSeconds (double seconds, int block = 128) { render (static_cast<int> (seconds * rate), block); }

    double now() const { return static_cast<double> (samples) / rate; }
    long long elapsedSamples() const { return samples; }

    const Voice& voice (int i) { return engine->voiceState (i); }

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
        for (const Voice* v : activeVoices())
            if (v->note == key)
                list.push_back (v);
        return list;
    }

    std::vector<float> left, right;

private:
    double rate;
    std::unique_ptr<Processor> engine;
    long long samples = 0;
};

} // namespace nyvel::fm::test
