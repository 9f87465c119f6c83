#pragma once

#include <atomic>

// Silences the output after a panic while the voices release, then opens again on the next
// note-on, once the engine has been quiet for 50 ms, or after 5 s at the latest.
struct PanicGate
{
    std::atomic<bool> panicRequested { false };
    std::atomic<bool> noteOnSeen { false };
    double sampleRate = 44100.0;
    bool muting = false;
    float gain = 1.0f;
    int quietSamples = 0;
    int elapsedSamples = 0;

    // Audio thread. `right` may be null: then only `left` is measured and scaled.
    void process (float* left, float* right, int count) noexcept;

private:
    void fadeIn (float* left, float* right, int count) noexcept;
    void fadeOut (float* left, float* right, int count) noexcept;
};
