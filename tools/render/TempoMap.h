#pragma once

#include "render/MidiFileReader.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nyvel::render
{

// Turns ticks into time through the file's tempo changes (or its fixed SMPTE rate), in exact
// integer arithmetic so that a tick lands on the same sample every time.
class TempoMap
{
public:
    TempoMap (const TimeBase& timeBase, std::span<const TempoChange> tempos);

    // Longest time a tick may lie at; beyond it the arithmetic could overflow.
    static constexpr std::int64_t kMaxSeconds = 24 * 60 * 60;

    // Whether `tick` lies within kMaxSeconds.
    bool inRange (std::int64_t tick) const;

    // The sample at which `tick` sounds, rounded to the nearest sample (halves up).
    // `tick` must be in range and not negative.
    std::int64_t sampleAt (std::int64_t tick, int sampleRate) const;

private:
    struct Segment
    {
        std::int64_t tick = 0;
        std::int64_t units = 0;         // time at `tick`, in units of 1 / unitsPerSecond s
        std::int64_t unitsPerTick = 0;
    };

    const Segment& segmentFor (std::int64_t tick) const;

    std::vector<Segment> segments;
    std::int64_t unitsPerSecond = 1;
};

} // namespace nyvel::render
