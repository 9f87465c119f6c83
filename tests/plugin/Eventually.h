#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits for a condition that another thread makes true. The timeout is generous, for the
// sanitizer build; a test fails on it only when the condition never comes.
inline bool eventually (const std::function<bool()>& condition, int timeoutMs = 120000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
