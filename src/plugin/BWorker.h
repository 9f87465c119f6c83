#pragma once

#include "mut/Directions.h"
#include "patch/Patch.h"
#include "veltrin/LayerB.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// Everything that changes which patch layer B plays, on one low-priority thread: loading a
// preset, MUTATE, UNDO, RESET and restoring a saved patch. Each new patch is levelled here and
// handed to the feeder through the single-slot mailbox, so neither the audio thread nor the
// editor ever waits for this work.
class BWorker : public juce::Thread
{
public:
    enum Kind
    {
        select = 0,
        mutate = 1,
        undo = 2,
        reset = 3,
        restore = 4
    };

    struct Job
    {
        int kind = select;
        int index = 0;     // the "layer_b" index when the job was posted
        std::string text;  // patch JSON for a restore
    };

    // One MUTATE step from `from`: the amount (0 … 1), the asked directions, the random state
    // it advances, and a flag that asks it to give up (it then returns nothing).
    using Search = std::function<std::optional<nyvel::fm::Patch> (const nyvel::fm::Patch& from, double amount,
                                                                  const nyvel::mut::Directions& directions,
                                                                  std::uint32_t& seed, const std::atomic<bool>& stop)>;

    // The directed search as the plug-in runs it: strength 1, chaos 0.5.
    static std::optional<nyvel::fm::Patch> directedSearch (const nyvel::fm::Patch& from, double amount,
                                                           const nyvel::mut::Directions& directions,
                                                           std::uint32_t& seed, const std::atomic<bool>& stop);

    // Brings a patch to the common loudness, as layer B plays it; gives up when `stop` is raised
    // (its result is then discarded).
    using Level = std::function<nyvel::veltrin::LayerB (const nyvel::fm::Patch& patch, const std::atomic<bool>& stop)>;

    // What the worker reads, how it mutates and levels, and where it delivers.
    struct Wiring
    {
        juce::RangedAudioParameter& layerB;
        juce::RangedAudioParameter& amount;
        std::array<juce::RangedAudioParameter*, 5> directions; // "dir_bright", "dir_len", … in that order
        std::atomic<nyvel::veltrin::LayerB*>& mailbox;
        juce::WaitableEvent& feederWake;
        Search search;
        Level level;
    };

    static constexpr size_t kHistoryLimit = 32;

    explicit BWorker (Wiring wiring);
    ~BWorker() override;

    // Any thread but the audio thread: queue a job; never waits longer than the queue lock.
    void post (Job job);

    // Stops the thread, abandoning a MUTATE in progress, and waits for it. False only when the
    // thread had to be killed after the timeout.
    bool stop();

    void run() override;

    // "layer_b"'s current index: its real value rounded to the nearest integer.
    int layerBIndex() const;

    // True once every posted job is done and the preset "layer_b" names has been loaded.
    bool settled() const;

    // The current patch's JSON, and whether it differs from the selected preset (steps above 0),
    // read together so that neither is stale against the other. A select or restore still
    // waiting, or a "layer_b" the worker has not caught up with, decides instead: a state saved
    // right after a restore (a host re-instantiating on prepare does that) keeps the patch.
    std::pair<std::string, int> jsonAndSteps() const;

    // Read by the editor and the state code without locks.
    std::atomic<bool> busy { false };
    std::atomic<bool> mutating { false };
    std::atomic<int> steps { 0 };
    std::atomic<int> undoDepth { 0 };
    // Patches handed to the mailbox so far; tells a watcher that a new one is on its way.
    std::atomic<int> publications { 0 };

private:
    void handle (const Job& job);
    void runMutate();
    void publish (const nyvel::fm::Patch& patch, int newSteps);

    Wiring io;
    juce::WaitableEvent wake;
    mutable std::mutex queueLock;
    std::deque<Job> queue;
    std::optional<Job> taken; // the job being handled, under queueLock
    mutable std::mutex jsonLock;
    std::string json;
    std::atomic<bool> stopSearch { false };
    std::atomic<int> lastIndex { -1 };

    // The worker thread's own: the preset as selected, what layer B plays, and the undo stack.
    nyvel::fm::Patch base;
    nyvel::fm::Patch current;
    std::deque<std::pair<nyvel::fm::Patch, int>> history;
    std::uint32_t seed;
};
