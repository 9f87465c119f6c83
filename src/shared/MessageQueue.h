#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace nyvel
{

// A fixed ring of N slots holding at most N - 1 items. Any number of producers push under a
// mutex; one consumer pops without it. Nothing allocates after construction, and a full ring
// refuses the item instead of waiting.
template <typename T, int N>
class MessageQueue
{
    static_assert (N >= 2, "a ring needs at least two slots");

public:
    MessageQueue() = default;
    MessageQueue (const MessageQueue&) = delete;
    MessageQueue& operator= (const MessageQueue&) = delete;

    // Stores the item (moved in when given an rvalue) and returns true, or returns false and
    // leaves the item untouched with the caller when the ring is full.
    template <typename U>
    bool push (U&& item)
    {
        const std::lock_guard<std::mutex> lock (producerMutex);
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int next = (w + 1) % N;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        slots[w] = std::forward<U> (item);
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Consumer only: moves the oldest item into `out` and returns true, or returns false when
    // the ring is empty.
    bool pop (T& out)
    {
        const int r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            return false;

        out = std::move (slots[r]);
        readIndex.store ((r + 1) % N, std::memory_order_release);
        return true;
    }

    // Consumer only.
    bool empty() const
    {
        return readIndex.load (std::memory_order_relaxed) == writeIndex.load (std::memory_order_acquire);
    }

    static constexpr int capacity() { return N - 1; }

private:
    T slots[N] {};
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
    std::mutex producerMutex;
};

} // namespace nyvel
