/*
 * Tests the cursor that hands timed events to consecutive render blocks, and the demo phrase
 * timeline. takeUntil returns the events before the given sample that it has not handed out yet,
 * so calling it with each block's end splits a sorted list into blocks. The demo phrase must be
 * sorted, must follow each note-on with a release of the same key, and must end after its last
 * event.
 */
#include "render/DemoPhrase.h"
#include "render/Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace nyvel::render;

TEST (EventCursor, HandsEachEventToTheBlockThatContainsItExactlyOnce)
{
    // Events at 511 and twice at 512 sit on a block edge: 511 belongs to the first block, and both
    // 512s belong to the second, duplicates included. 2000 falls in the fourth block, which covers
    // samples 1536 to 2047.
    const std::vector<TimedEvent> events { { 0, {}, 3 }, { 511, {}, 3 }, { 512, {}, 3 }, { 512, {}, 3 }, { 2000, {}, 3 } };
    EventCursor cursor (events);

    std::vector<std::size_t> perBlock;
    for (std::int64_t start = 0; start < 2560; start += 512)
    {
        const auto block = cursor.takeUntil (start + 512);
        for (const auto& event : block)
        {
            EXPECT_GE (event.sample, start);
            EXPECT_LT (event.sample, start + 512);
        }
        perBlock.push_back (block.size());
    }
    EXPECT_EQ (perBlock, (std::vector<std::size_t> { 2, 2, 0, 1, 0 }));
    // Once every event has been taken, a later bound returns nothing, so no event is handed out
    // twice.
    EXPECT_TRUE (cursor.takeUntil (1 << 30).empty());
}

TEST (DemoPhrase, EveryNoteEndsAfterItStartsAndNothingHangs)
{
    const auto timeline = demoPhrase (48000);
    ASSERT_TRUE (std::is_sorted (timeline.events.begin(), timeline.events.end(),
                                 [] (const TimedEvent& a, const TimedEvent& b) { return a.sample < b.sample; }))
        << "the render walks the events in time order";
    // The length must reach past the last event so the final release is rendered.
    EXPECT_GT (timeline.length, timeline.events.back().sample);

    std::map<int, int> held;
    int notes = 0;
    for (const auto& event : timeline.events)
    {
        // A status with 0x90 in the high four bits is a MIDI note-on, and every other event counts
        // as a release here.
        const int key = event.bytes[1];
        if ((event.bytes[0] & 0xf0) == 0x90)
        {
            EXPECT_EQ (held[key], 0) << "key " << key << " starts again before its release";
            ++held[key];
            ++notes;
        }
        else
        {
            EXPECT_EQ (held[key], 1) << "key " << key << " released while not held";
            --held[key];
        }
    }
    EXPECT_GT (notes, 8);
    for (const auto& [key, count] : held)
        EXPECT_EQ (count, 0) << "key " << key << " hangs";
    // A few seconds: long enough to hear, short enough for a quick check.
    EXPECT_GT (timeline.length, 48000 * 3);
    EXPECT_LT (timeline.length, 48000 * 10);
}
