#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own loop step on Linux; the public loop-with-timeout needs modal loops, which the
// plug-in builds without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the message loop on the calling (message) thread until `condition` holds: timers,
// async updates and broadcasts are delivered as in a running editor. False on timeout; the
// timeout is generous for the sanitizer build.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 120000)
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

// Runs the message loop for a while, for things that must not happen.
inline void pumpFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    pumpUntil ([end] { return std::chrono::steady_clock::now() > end; }, milliseconds + 1000);
}
