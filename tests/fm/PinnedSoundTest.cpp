#include "EngineHarness.h"
#include "support/AudioHash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace nyvel::fm::test
{
namespace
{

// The default patch's sound, pinned bit for bit. A change that alters it on purpose measures
// the difference against the previous build and states it here with the new hash.
//
// Changed once on purpose, for speed: the wave tables' cubic runs in single precision, eight
// taps to an instruction (the tables hold floats). Rendered through the instrument, the default
// chord moved by -142.6 dB below the signal (largest difference 6.7e-8).
TEST (PinnedSound, DefaultPatchChordIsUnchanged)
{
    for (const auto& [hq, expected] : { std::pair { 0.0, 0x5d7a0afe316e400bull }, std::pair { 1.0, 0x8e99ff4e0fa36f48ull } })
    {
        Harness h (patchWith ({ { "character.hq", hq } }));
        for (const int key : { 48, 55, 60, 64 })
        {
            h.proc().scheduleDirect (noteOn (key, 100.0, 0.0));
            h.proc().scheduleDirect (noteOff (key, 1.0));
        }
        const auto r = h.record (72000, 256);
        EXPECT_EQ (nyvel::test::audioHash ({ r.left, r.right }), expected) << std::hex << "hq " << hq;
    }
}

} // namespace
} // namespace nyvel::fm::test
