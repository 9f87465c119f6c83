#include "render/Timeline.h"

#include "render/TempoMap.h"

#include <algorithm>

namespace nyvel::render
{

bool makeTimeline (const MidiSequence& sequence, int sampleRate, Timeline& timeline, std::string& error)
{
    const TempoMap tempoMap (sequence.timeBase, sequence.tempos);
    if (! tempoMap.inRange (sequence.endTick))
    {
        error = "MIDI file lasts longer than " + std::to_string (TempoMap::kMaxSeconds / 3600) + " hours";
        return false;
    }

    Timeline result;
    result.events.reserve (sequence.events.size());
    for (const auto& event : sequence.events)
        result.events.push_back ({ tempoMap.sampleAt (event.tick, sampleRate), event.bytes, event.size });

    result.length = tempoMap.sampleAt (sequence.endTick, sampleRate);
    if (! result.events.empty())
        result.length = std::max (result.length, result.events.back().sample + 1);

    timeline = std::move (result);
    return true;
}

std::span<const TimedEvent> EventCursor::takeUntil (std::int64_t blockEnd)
{
    const auto first = next;
    while (next < events.size() && events[next].sample < blockEnd)
        ++next;
    return events.subspan (first, next - first);
}

} // namespace nyvel::render
