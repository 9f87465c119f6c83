/*
 * Hands out a sample-sorted timeline's events block by block, each event once.
 */
#include "render/Timeline.h"

namespace nyvel::render
{

std::span<const TimedEvent> EventCursor::takeUntil (std::int64_t blockEnd)
{
    const auto first = next;
    while (next < events.size() && events[next].sample < blockEnd)
        ++next;
    return events.subspan (first, next - first);
}

} // namespace nyvel::render
