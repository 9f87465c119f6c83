/*
 * Converts ticks to samples through segments. Each segment holds a start tick, the time at that
 * tick and the time per tick, all in integer units. sampleAt interpolates within a tick's segment,
 * and inRange bounds ticks so the products fit in 64 bits.
 */
#include "render/TempoMap.h"

#include <algorithm>

namespace nyvel::render
{

TempoMap::TempoMap (const TimeBase& timeBase, std::span<const TempoChange> tempos)
{
    if (timeBase.ticksPerQuarter == 0)
    {
        // SMPTE time ignores tempo; 29 stands for 29.97 frames per second.
        const bool dropFrame = timeBase.framesPerSecond == 29;
        // A tick lasts 1001 / (30000 × ticksPerFrame) s at 29.97 fps, otherwise 1 / (fps ×
        // ticksPerFrame) s.
        unitsPerSecond = (std::int64_t) (dropFrame ? 30000 : timeBase.framesPerSecond) * timeBase.ticksPerFrame;
        segments.push_back ({ 0, 0, dropFrame ? 1001 : 1 });
        return;
    }

    // Units are microseconds × ticks per quarter, so a tick is exactly microsPerQuarter units.
    unitsPerSecond = (std::int64_t) timeBase.ticksPerQuarter * 1000000;
    segments.push_back ({ 0, 0, 500000 });
    for (const auto& tempo : tempos)
    {
        auto& last = segments.back();
        // A change at a segment's own tick replaces its rate; the first out-of-range change ends
        // the list.
        if (tempo.tick == last.tick)
        {
            last.unitsPerTick = tempo.microsPerQuarter;
            continue;
        }
        if (! inRange (tempo.tick))
            break;
        segments.push_back ({ tempo.tick, last.units + (tempo.tick - last.tick) * last.unitsPerTick, tempo.microsPerQuarter });
    }
}

const TempoMap::Segment& TempoMap::segmentFor (std::int64_t tick) const
{
    // The first segment starts at tick 0, so starting the search after it keeps after − 1 valid.
    const auto after = std::upper_bound (segments.begin() + 1, segments.end(), tick,
                                         [] (std::int64_t t, const Segment& s) { return t < s.tick; });
    return *(after - 1);
}

bool TempoMap::inRange (std::int64_t tick) const
{
    if (tick < 0)
        return false;
    const auto& segment = segmentFor (tick);
    const auto maxUnits = kMaxSeconds * unitsPerSecond;
    return tick - segment.tick <= (maxUnits - segment.units) / segment.unitsPerTick;
}

std::int64_t TempoMap::sampleAt (std::int64_t tick, int sampleRate) const
{
    const auto& segment = segmentFor (tick);
    const auto units = segment.units + (tick - segment.tick) * segment.unitsPerTick;
    const auto whole = units / unitsPerSecond;
    const auto rest = units % unitsPerSecond;
    // Example: with 480 ticks and 500000 µs per quarter, tick 480 is 240,000,000 units; at 48000
    // Hz, (2 × 240,000,000 × 48000 + 480,000,000) / 960,000,000 = 24000.
    return whole * sampleRate + (2 * rest * sampleRate + unitsPerSecond) / (2 * unitsPerSecond);
}

} // namespace nyvel::render
