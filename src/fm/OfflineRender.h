#pragma once

#include "patch/Patch.h"

#include <atomic>
#include <span>
#include <vector>

namespace nyvel::fm
{

// A note for an offline render: on at `on` seconds, off at `off` (negative: held to the end).
struct ScheduledNote
{
    double key = 60.0;
    double on = 0.0;
    double off = -1.0;
    double velocity = 100.0;
};

struct OfflineRender
{
    std::vector<float> left, right;
    bool complete = true; // false when a stop request ended it early
};

// Plays `notes` on a fresh engine at `sampleRate` for `frames` samples, in blocks of 128 on the
// engine's own clock from time 0, freeing the patches it replaces as it goes. Every offline
// measurement renders this way, so they all hear a patch alike. A raised `stop` ends the render
// before its next block.
OfflineRender renderOffline (const Patch& patch, double sampleRate, std::span<const ScheduledNote> notes, int frames,
                             const std::atomic<bool>* stop = nullptr);

} // namespace nyvel::fm
