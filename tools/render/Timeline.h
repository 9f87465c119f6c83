#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nyvel::render
{

// A channel message at its sample position.
struct TimedEvent
{
    std::int64_t sample = 0;
    std::array<std::uint8_t, 3> bytes {};
    int size = 0;
};

// The events of a sequence placed on samples at one sample rate.
struct Timeline
{
    std::vector<TimedEvent> events;  // by sample, in sequence order
    std::int64_t length = 0;         // samples the sequence covers; every event lies before it
};

// Walks a timeline block by block.
class EventCursor
{
public:
    explicit EventCursor (std::span<const TimedEvent> timedEvents) : events (timedEvents) {}

    // The events before `blockEnd` that earlier calls have not returned.
    std::span<const TimedEvent> takeUntil (std::int64_t blockEnd);

private:
    std::span<const TimedEvent> events;
    std::size_t next = 0;
};

} // namespace nyvel::render
