/*
 * Builds the built-in demo as a Timeline at a given sample rate from a fixed table of notes. Each
 * note gives a note-on (0x90) and a note-off (0x80) on the first MIDI channel, with three bytes
 * each, placed by beat. The events are then sorted by sample, and the length ends one sample after
 * the last event.
 */
#include "render/DemoPhrase.h"

#include <algorithm>
#include <cmath>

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

constexpr double kSecondsPerBeat = 0.6; // 100 beats per minute

constexpr DemoNote kDemoNotes[] = {
    { 0, 2, 48, 80 }, { 0, 2, 55, 72 }, { 0, 2, 64, 72 },
    { 2, 2, 45, 80 }, { 2, 2, 52, 72 }, { 2, 2, 60, 72 },
    { 4, 2, 41, 80 }, { 4, 2, 48, 72 }, { 4, 2, 57, 72 },
    { 6, 3, 43, 80 }, { 6, 3, 50, 72 }, { 6, 3, 59, 72 },
    { 0, 1, 72, 96 }, { 1, 1, 76, 90 }, { 2, 1, 72, 92 }, { 3, 1, 69, 86 },
    { 4, 1, 72, 94 }, { 5, 1, 77, 96 }, { 6, 3, 74, 100 },
};
} // namespace

Timeline demoPhrase (int sampleRate)
{
    // Beat 6 at 48000 Hz falls on sample 6 * 0.6 * 48000 = 172800.
    const auto sampleAt = [sampleRate] (int beat) { return std::llround (beat * kSecondsPerBeat * sampleRate); };
    Timeline timeline;
    for (const auto& note : kDemoNotes)
    {
        timeline.events.push_back ({ sampleAt (note.startBeat), { 0x90, note.key, note.velocity }, 3 });
        timeline.events.push_back ({ sampleAt (note.startBeat + note.beats), { 0x80, note.key, 0 }, 3 });
    }
    // The table lists notes by voice: order them by time, releases before attacks at the same sample.
    std::stable_sort (timeline.events.begin(), timeline.events.end(), [] (const TimedEvent& a, const TimedEvent& b)
    {
        if (a.sample != b.sample)
            return a.sample < b.sample;
        // Events at the same sample keep their table order, except that a note-off moves ahead of
        // a note-on.
        return (a.bytes[0] & 0xf0) == 0x80 && (b.bytes[0] & 0xf0) == 0x90;
    });
    // The last notes end at beat 9, so at 48000 Hz the length is 259200 + 1.
    timeline.length = timeline.events.back().sample + 1;
    return timeline;
}

} // namespace nyvel::render
