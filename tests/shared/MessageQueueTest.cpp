/*
 * Tests the fixed-size MessageQueue by pushing, popping and checking order, capacity and the
 * lifetime of the elements. The capacity tests expect a queue of N slots to accept N minus one
 * items and to refuse the rest without blocking. The last test runs three producer threads against
 * one popping thread and checks that each producer's items arrive in the order they were pushed.
 */
#include "shared/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nyvel::MessageQueue;

// A payload as big as an engine event, so the ring is exercised at its real size.
struct Message
{
    int note = 0;
    double values[6] {};
};

TEST (MessageQueue, HoldsOneLessThanItsSlotsAndDropsTheRest)
{
    auto queue = std::make_unique<MessageQueue<Message, 256>>();
    int accepted = 0;
    for (int i = 0; i < 300; ++i)
    {
        Message m;
        m.note = i;
        accepted += queue->push (std::move (m)) ? 1 : 0;
    }
    // 300 pushes into 256 slots: the first 255 are taken and the other 45 are refused.
    EXPECT_EQ (accepted, 255);

    Message out;
    int expected = 0;
    // Items come back in push order, 0 up to 254, and no refused item ever appears.
    while (queue->pop (out))
        EXPECT_EQ (out.note, expected++);
    EXPECT_EQ (expected, 255);
    EXPECT_TRUE (queue->empty());
}

TEST (MessageQueue, WrapsAroundManyTimesInOrder)
{
    // Four slots hold three items, so pushing one, two or three items per round and draining each
    // time never overfills the queue. Over 100 rounds, 34 rounds of one, 33 of two and 33 of three
    // make 199 items, which carries both positions past the end of the ring many times.
    MessageQueue<int, 4> queue;
    int next = 0, expected = 0;
    for (int round = 0; round < 100; ++round)
    {
        for (int i = 0; i < 1 + round % 3; ++i)
            ASSERT_TRUE (queue.push (next++));
        int out = -1;
        while (queue.pop (out))
            ASSERT_EQ (out, expected++);
    }
    EXPECT_EQ (expected, next);
}

TEST (MessageQueue, RefusedItemStaysWithTheCaller)
{
    // Two slots hold one item, so the second push below must be refused.
    MessageQueue<std::unique_ptr<std::string>, 2> queue;
    ASSERT_TRUE (queue.push (std::make_unique<std::string>()));

    auto patch = std::make_unique<std::string> ("kept");
    EXPECT_FALSE (queue.push (std::move (patch)));
    // A refused push must not move from its argument, so the caller still owns the string.
    ASSERT_NE (patch, nullptr);
    EXPECT_EQ (*patch, "kept");
}

TEST (MessageQueue, UnpoppedItemsAreReleasedWithTheQueue)
{
    auto tracked = std::make_shared<int> (0);
    {
        MessageQueue<std::shared_ptr<int>, 8> queue;
        ASSERT_TRUE (queue.push (tracked));
        ASSERT_TRUE (queue.push (tracked));
        // One count for the local copy plus one for each copy held in the queue.
        EXPECT_EQ (tracked.use_count(), 3);
    }
    // Destroying the queue while items are still in it releases both copies.
    EXPECT_EQ (tracked.use_count(), 1);
}

TEST (MessageQueue, ConcurrentProducersKeepTheirOwnOrder)
{
    constexpr int producers = 3;
    constexpr int perProducer = 20000;
    MessageQueue<int, 64> queue;
    std::atomic<int> running { producers };

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p] {
            for (int i = 0; i < perProducer; ++i)
                while (! queue.push (p * perProducer + i))
                    std::this_thread::yield();
            // Decremented only after every push of this producer has succeeded.
            --running;
        });

    std::vector<int> lastSeen (producers, -1);
    int received = 0;
    int item = 0;
    // running is read before empty, so once it reads zero all pushes are finished, and the loop
    // ends only after the last item has been popped.
    while (running > 0 || ! queue.empty())
    {
        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }
        const int p = item / perProducer;
        const int i = item % perProducer;
        // Within one producer, the indices must arrive consecutively (0, 1, 2 …) with no gap and
        // no repeat.
        EXPECT_EQ (i, lastSeen[static_cast<std::size_t> (p)] + 1);
        lastSeen[static_cast<std::size_t> (p)] = i;
        ++received;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (received, producers * perProducer);
}

} // namespace
