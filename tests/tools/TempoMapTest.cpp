#include "render/TempoMap.h"

#include <gtest/gtest.h>

#include <cmath>

using nyvel::render::TempoChange;
using nyvel::render::TempoMap;
using nyvel::render::TimeBase;

namespace
{
TimeBase perQuarter (int ticks)
{
    return { ticks, 0, 0 };
}
} // namespace

struct TempoCase
{
    const char* name;
    TimeBase timeBase;
    std::vector<TempoChange> tempos;
    int sampleRate;
    std::vector<std::pair<std::int64_t, std::int64_t>> tickToSample;
};

class TempoMapPlaces : public testing::TestWithParam<TempoCase>
{
};

TEST_P (TempoMapPlaces, TicksOnTheirSamples)
{
    const auto& c = GetParam();
    const TempoMap map (c.timeBase, c.tempos);
    for (const auto& [tick, sample] : c.tickToSample)
        EXPECT_EQ (map.sampleAt (tick, c.sampleRate), sample) << "tick " << tick;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, TempoMapPlaces,
    testing::Values (
        // Without a tempo event a quarter note lasts half a second.
        TempoCase { "DefaultTempo", perQuarter (480), {}, 48000, { { 0, 0 }, { 480, 24000 }, { 1000, 50000 } } },
        // 120 bpm for two beats, then 75 bpm: later ticks move by the slower tempo only after the change.
        TempoCase { "ChangeMidway", perQuarter (480), { { 960, 800000 } }, 48000,
                    { { 480, 24000 }, { 960, 48000 }, { 1440, 86400 }, { 1920, 124800 } } },
        TempoCase { "ChangeAtZeroReplacesDefault", perQuarter (480), { { 0, 1000000 } }, 44100, { { 480, 44100 }, { 240, 22050 } } },
        TempoCase { "LaterChangeAtSameTickWins", perQuarter (100), { { 100, 250000 }, { 100, 2000000 } }, 48000,
                    { { 100, 24000 }, { 150, 72000 } } },
        TempoCase { "ThreeSegments", perQuarter (96), { { 0, 600000 }, { 192, 300000 }, { 288, 1200000 } }, 48000,
                    { { 192, 57600 }, { 288, 72000 }, { 312, 86400 } } },
        // 1/7 of half a second is 3428.57 samples: to the nearest sample, not truncated.
        TempoCase { "RoundsToNearest", perQuarter (7), {}, 48000, { { 1, 3429 }, { 2, 6857 } } },
        // Exactly half a sample rounds up.
        TempoCase { "HalfRoundsUp", perQuarter (16), { { 0, 1000 } }, 8000, { { 1, 1 }, { 3, 2 } } },
        // SMPTE: 25 fps × 40 ticks = 1000 ticks per second; tempo events do not apply.
        TempoCase { "SmpteIgnoresTempo", TimeBase { 0, 25, 40 }, { { 0, 250000 } }, 48000, { { 1000, 48000 }, { 1, 48 } } },
        // 29 stands for 29.97 (30000/1001) frames per second: 30000 frames last 1001 seconds.
        TempoCase { "SmpteDropFrame", TimeBase { 0, 29, 100 }, {}, 48000, { { 30000, 480480 }, { 3000000, 48048000 } } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TempoMap, StaysExactOverHoursWithoutOverflow)
{
    // 23 hours in at 960 ticks per quarter and 140 bpm: exact integer time against a long-double reference.
    const std::uint32_t micros = 428571;
    const TempoMap map (perQuarter (960), std::vector<TempoChange> { { 0, micros } });
    const std::int64_t tick = (std::int64_t) (23.0 * 3600.0 * 1.0e6 / micros * 960.0);
    ASSERT_TRUE (map.inRange (tick));
    const long double seconds = (long double) tick * micros / (960.0L * 1.0e6L);
    EXPECT_EQ (map.sampleAt (tick, 96000), (std::int64_t) std::llround (seconds * 96000.0L));
}

TEST (TempoMap, RangeEndsAtTwentyFourHours)
{
    // Default tempo: 1 tick per 1/960 s at 480 ticks per quarter.
    const TempoMap map (perQuarter (480), {});
    const std::int64_t lastTick = TempoMap::kMaxSeconds * 960;
    EXPECT_TRUE (map.inRange (lastTick));
    EXPECT_FALSE (map.inRange (lastTick + 1));
    EXPECT_FALSE (map.inRange (-1));

    // A slow tempo reaches the limit sooner; one after the limit is ignored without harm.
    const TempoMap slow (perQuarter (1), std::vector<TempoChange> { { 0, 16777215 }, { 100000000, 500000 } });
    EXPECT_FALSE (slow.inRange (100000000));
    EXPECT_TRUE (slow.inRange (5000));
}
