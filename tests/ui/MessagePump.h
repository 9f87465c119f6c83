#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own step of its message loop (what runDispatchLoopUntil runs, which this build leaves
// out); the test program's main thread is the message thread, so it may call it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Delivers pending messages (async calls, timers, change broadcasts) until `condition` holds or
// `timeoutMs` passes; returns whether it holds.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Delivers every message that arrives within `ms`.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
