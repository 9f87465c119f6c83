#include "EngineFixture.h"
#include "support/AudioHash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace nyvel::veltrin::test
{
namespace
{

// The instrument at its default knobs, pinned bit for bit: the strings alone, and with the
// layer-B default patch crossfaded in. A change that alters the sound on purpose measures the
// difference against the previous build and states it here with the new hash.
//
// Changed once on purpose: a newly prepared instrument used to glide its output drive from 0.7
// up to the volume knob's 0.98 under the first notes (about -27 dB of difference in the first
// 50 ms, none after 100 ms); it now starts at the knob's value, as every later prepare did.
// And twice for speed: the ensemble turns its sweeps by rotation instead of calling sin and cos
// each sample, which moves the last bit of about one sample in twenty (difference -160 dB
// below the signal, largest 6e-8); the output drive takes the voices' own tanh instead of the
// library's (8 samples of 144,000 differ, none by more than 3e-17). And once more for speed:
// the wave tables' cubic runs in single precision (difference through the plug-in -142.6 dB
// below the signal at "mix" 0 and -142.9 dB at 0.5, largest 6.7e-8).
TEST (PinnedSound, DefaultKnobsChordIsUnchanged)
{
    struct Case
    {
        float mix;
        std::uint64_t expected;
    };
    for (const Case c : { Case { 0.0f, 0xa35ff319b745a13ull }, Case { 0.5f, 0x522e248d90ffe1f5ull } })
    {
        Engine engine;
        engine.prepare (48000.0, 256);
        engine.setLight (knobValues ({ { "mix", c.mix } }));

        std::vector<float> left (72000), right (72000);
        for (const int key : { 48, 55, 60, 64 })
            engine.noteOn (key, 100.0);
        for (int start = 0; start < 72000; start += 256)
        {
            if (start == 48000)
                for (const int key : { 48, 55, 60, 64 })
                    engine.noteOff (key);
            engine.render (left.data() + start, right.data() + start, std::min (256, 72000 - start));
        }
        EXPECT_EQ (nyvel::test::audioHash ({ left, right }), c.expected) << std::hex << "mix " << c.mix;
    }
}

} // namespace
} // namespace nyvel::veltrin::test
