#pragma once

#include "veltrin/Engine.h"

#include <array>
#include <atomic>
#include <mutex>

// Finished patch updates from the feeder to the audio thread: 16 slots, one always left empty.
// Producers are ordered by a mutex; the single consumer (the audio thread) never locks.
class PatchUpdateRing
{
public:
    using Update = nyvel::veltrin::Engine::PatchUpdate;
    static constexpr int kSlots = 16;

    // Producer: moves `update` into the ring and leaves it empty; false (update kept) when full.
    bool push (Update& update)
    {
        const std::lock_guard lock (writerMutex);
        const int write = writeIndex.load (std::memory_order_relaxed);
        const int next = (write + 1) % kSlots;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;
        slots[(size_t) write] = std::move (update);
        update = {};
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Consumer: takes the oldest update into `out`; false when the ring is empty.
    bool pop (Update& out) noexcept
    {
        const int read = readIndex.load (std::memory_order_relaxed);
        if (read == writeIndex.load (std::memory_order_acquire))
            return false;
        out = std::move (slots[(size_t) read]);
        readIndex.store ((read + 1) % kSlots, std::memory_order_release);
        return true;
    }

private:
    std::array<Update, kSlots> slots;
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
    std::mutex writerMutex;
};
