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
TEST (PinnedSound, DefaultPatchChordIsUnchanged)
{
    for (const auto& [hq, expected] : { std::pair { 0.0, 0xd5e7340b5d0d36a3ull }, std::pair { 1.0, 0x33bd6da855621ecbull } })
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
