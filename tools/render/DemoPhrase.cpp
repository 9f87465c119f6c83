#include "render/DemoPhrase.h"

#include <algorithm>

namespace nyvel::render
{
namespace
{
struct DemoNote
{
    int startBeat;
    int beats;
    std::uint8_t key;
    std::uint8_t velocity;
};

constexpr int kTicksPerQuarter = 480;
constexpr std::uint32_t kMicrosPerQuarter = 600000; // 100 beats per minute

constexpr DemoNote kDemoNotes[] = {
    { 0, 2, 48, 80 }, { 0, 2, 55, 72 }, { 0, 2, 64, 72 },
    { 2, 2, 45, 80 }, { 2, 2, 52, 72 }, { 2, 2, 60, 72 },
    { 4, 2, 41, 80 }, { 4, 2, 48, 72 }, { 4, 2, 57, 72 },
    { 6, 3, 43, 80 }, { 6, 3, 50, 72 }, { 6, 3, 59, 72 },
    { 0, 1, 72, 96 }, { 1, 1, 76, 90 }, { 2, 1, 72, 92 }, { 3, 1, 69, 86 },
    { 4, 1, 72, 94 }, { 5, 1, 77, 96 }, { 6, 3, 74, 100 },
};
} // namespace

MidiSequence demoPhrase()
{
    MidiSequence sequence;
    sequence.format = 0;
    sequence.tracks = 1;
    sequence.timeBase.ticksPerQuarter = kTicksPerQuarter;
    sequence.tempos.push_back ({ 0, kMicrosPerQuarter });

    for (const auto& note : kDemoNotes)
    {
        const std::int64_t start = (std::int64_t) note.startBeat * kTicksPerQuarter;
        const std::int64_t end = start + (std::int64_t) note.beats * kTicksPerQuarter;
        sequence.events.push_back ({ start, { 0x90, note.key, note.velocity }, 3 });
        sequence.events.push_back ({ end, { 0x80, note.key, 0 }, 3 });
        sequence.endTick = std::max (sequence.endTick, end);
    }
    // The table lists notes by voice: order them by time, releases before attacks at the same tick.
    std::stable_sort (sequence.events.begin(), sequence.events.end(), [] (const MidiEvent& a, const MidiEvent& b)
    {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return (a.bytes[0] & 0xf0) == 0x80 && (b.bytes[0] & 0xf0) == 0x90;
    });
    return sequence;
}

} // namespace nyvel::render
