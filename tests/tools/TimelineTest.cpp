#include "render/DemoPhrase.h"
#include "render/Timeline.h"

#include <gtest/gtest.h>

#include <map>

using namespace nyvel::render;

namespace
{
MidiSequence sequenceWithNotesAt (std::vector<std::int64_t> ticks, std::int64_t endTick)
{
    MidiSequence sequence;
    sequence.timeBase.ticksPerQuarter = 480;
    for (auto tick : ticks)
        sequence.events.push_back ({ tick, { 0x90, 60, 100 }, 3 });
    sequence.endTick = endTick;
    return sequence;
}
} // namespace

TEST (Timeline, PlacesEventsThroughTheTempoMapAndCoversThemAll)
{
    auto sequence = sequenceWithNotesAt ({ 0, 480, 1440 }, 1440);
    sequence.tempos.push_back ({ 960, 1000000 });
    Timeline timeline;
    std::string error;
    ASSERT_TRUE (makeTimeline (sequence, 48000, timeline, error)) << error;

    ASSERT_EQ (timeline.events.size(), 3u);
    EXPECT_EQ (timeline.events[0].sample, 0);
    EXPECT_EQ (timeline.events[1].sample, 24000);
    EXPECT_EQ (timeline.events[2].sample, 96000);
    // The last note sits exactly at the file's end: it must still be inside the rendered length.
    EXPECT_EQ (timeline.length, 96001);
}

TEST (Timeline, LengthFollowsTheEndOfTrackBeyondTheLastNote)
{
    Timeline timeline;
    std::string error;
    ASSERT_TRUE (makeTimeline (sequenceWithNotesAt ({ 0 }, 960), 44100, timeline, error));
    EXPECT_EQ (timeline.length, 44100);
}

TEST (Timeline, RefusesFilesLongerThanTheLimit)
{
    Timeline timeline;
    std::string error;
    EXPECT_FALSE (makeTimeline (sequenceWithNotesAt ({ 0 }, 200000000), 48000, timeline, error));
    EXPECT_NE (error.find ("longer than 24 hours"), std::string::npos) << error;
}

TEST (EventCursor, HandsEachEventToTheBlockThatContainsItExactlyOnce)
{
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
    EXPECT_TRUE (cursor.takeUntil (1 << 30).empty());
}

TEST (DemoPhrase, EveryNoteEndsAfterItStartsAndNothingHangs)
{
    const auto demo = demoPhrase();
    Timeline timeline;
    std::string error;
    ASSERT_TRUE (makeTimeline (demo, 48000, timeline, error));

    std::map<int, int> held;
    int notes = 0;
    for (const auto& event : timeline.events)
    {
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
