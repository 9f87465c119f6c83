/*
 * Serialises every change to layer B's patch on one thread. post() queues jobs under queueLock,
 * and run() takes them one at a time or, when the queue is empty, polls "layer_b" every 15 ms.
 * handle() turns a job into a patch taken from the preset list, io.search or the undo history.
 * publish() then stores that patch with its JSON, levels it with io.level and hands it to the
 * feeder through the mailbox.
 */
#include "plugin/BWorker.h"

#include "mut/Mutate.h"
#include "patch/PatchJson.h"
#include "plugin/ParameterLayout.h"
#include "veltrin/FmPresets.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace
{
constexpr int kPollMs = 15;
constexpr int kStopTimeoutMs = 8000;
constexpr double kMutateStrength = 1.0;
constexpr double kMutateChaos = 0.5;

// Maps the normalised value back into the parameter's own range and rounds it, so a three-entry
// choice at 0.5 gives 1.
int choiceIndex (const juce::RangedAudioParameter& param)
{
    return (int) std::lround (param.convertFrom0to1 (param.getValue()));
}
} // namespace

std::optional<nyvel::fm::Patch> BWorker::directedSearch (const nyvel::fm::Patch& from, double amount,
                                                        const nyvel::mut::Directions& directions,
                                                        std::uint32_t& seed, const std::atomic<bool>& stop)
{
    nyvel::veltrin::MutateControl control;
    control.stop = &stop;
    return nyvel::veltrin::mutateDirected (from, amount, directions, seed, kMutateStrength, kMutateChaos, control);
}

// lastIndex starts at -1, so the first idle pass of run() sees any non-negative "layer_b" index as
// a change and loads that preset.
BWorker::BWorker (Wiring wiring)
    : juce::Thread ("Nyvel Veltrin layer B"),
      io (wiring),
      base (nyvel::fm::defaultPatch()),
      current (base),
      seed ((std::uint32_t) juce::Random::getSystemRandom().nextInt())
{
}

BWorker::~BWorker()
{
    stop();
}

void BWorker::post (Job job)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queue.push_back (std::move (job));
        // busy is raised under the same lock that run() holds when it lowers it, so it cannot be
        // cleared between this push and the job being taken.
        busy = true;
    }
    wake.signal();
}

bool BWorker::stop()
{
    // stopSearch is raised first so that a search or levelling already running gives up, and the
    // signal cuts the idle wait short before the thread is joined.
    stopSearch = true;
    signalThreadShouldExit();
    wake.signal();
    return stopThread (kStopTimeoutMs);
}

int BWorker::layerBIndex() const
{
    return choiceIndex (io.layerB);
}

bool BWorker::settled() const
{
    return ! busy.load() && lastIndex.load() == layerBIndex();
}

std::pair<std::string, int> BWorker::jsonAndSteps() const
{
    // A queued or in-hand select or restore will replace the patch, so the newest such job
    // answers: a restore gives its own text with steps 1, and a select gives an empty text and 0.
    const auto decided = [] (const Job& job) { return job.kind == select || job.kind == restore; };
    const auto outcome = [] (const Job& job) {
        return job.kind == restore ? std::pair<std::string, int> { job.text, 1 } : std::pair<std::string, int> {};
    };
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        for (auto job = queue.rbegin(); job != queue.rend(); ++job)
            if (decided (*job))
                return outcome (*job);
        if (taken && decided (*taken))
            return outcome (*taken);
    }
    if (layerBIndex() != lastIndex.load())
        return {};
    // publish() writes json and steps under this lock, so the pair read here belongs together.
    const std::lock_guard<std::mutex> lock (jsonLock);
    return { json, steps.load() };
}

void BWorker::run()
{
    while (! threadShouldExit())
    {
        bool hasJob = false;
        {
            const std::lock_guard<std::mutex> lock (queueLock);
            taken.reset();
            // A fast scroll through the presets loads only where it stopped.
            while (queue.size() >= 2 && queue[0].kind == select && queue[1].kind == select)
                queue.pop_front();
            // Lowered under queueLock, which post() holds while raising it, so a job posted now is
            // never left marked idle.
            if (queue.empty())
                busy = false;
            else
            {
                taken = std::move (queue.front());
                queue.pop_front();
                hasJob = true;
            }
        }

        if (hasJob)
        {
            // Only this thread replaces `taken`, so it may be read here without the lock.
            busy = true;
            mutating = taken->kind == mutate;
            handle (*taken);
            mutating = false;
            continue;
        }

        // Host automation and the editor's picker change "layer_b" without posting a job.
        const int index = layerBIndex();
        if (index == lastIndex.load())
        {
            wake.wait (kPollMs);
            continue;
        }
        busy = true;
        handle ({ select, index, {} });
        const std::lock_guard<std::mutex> lock (queueLock);
        // busy stays raised only when jobs were posted during the poll-driven load.
        busy = ! queue.empty();
    }
}

void BWorker::handle (const Job& job)
{
    if (job.kind < select || job.kind > restore)
        return;
    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    if (presets.empty())
    {
        // Nothing to load; remembering the index keeps the poll from asking again at once.
        if (job.kind == select || job.kind == restore)
            lastIndex = job.index;
        return;
    }
    // An out-of-range index is clamped, so 12 with ten presets loads the last one, while lastIndex
    // still records 12.
    const auto& preset = presets[(size_t) std::clamp (job.index, 0, (int) presets.size() - 1)];

    switch (job.kind)
    {
        case select:
            // A new preset starts a fresh undo history and counts as unchanged (steps 0).
            base = preset.patch;
            history.clear();
            publish (base, 0);
            lastIndex = job.index;
            break;

        case mutate:
            runMutate();
            break;

        case undo:
            if (! history.empty())
            {
                // Each entry holds a patch together with the steps it had, so undo restores both.
                auto [patch, previousSteps] = std::move (history.back());
                history.pop_back();
                publish (patch, previousSteps);
            }
            break;

        case reset:
            // Kept on the undo stack beyond its limit, so RESET itself can always be undone.
            if (steps.load() > 0)
            {
                history.emplace_back (current, steps.load());
                publish (base, 0);
            }
            break;

        case restore:
        {
            base = preset.patch;
            history.clear();
            nyvel::fm::Patch decoded;
            // A decoded patch counts as changed (steps 1), and JSON that does not parse falls back
            // to the preset.
            if (nyvel::fm::fromJson (job.text, decoded))
                publish (decoded, 1);
            else
                publish (base, 0);
            lastIndex = job.index;
            break;
        }

        default:
            break;
    }
}

void BWorker::runMutate()
{
    nyvel::mut::Directions directions;
    // Choice 1 is neutral; 0 asks for the axis downward and anything above 1 upward.
    for (size_t axis = 0; axis < io.directions.size(); ++axis)
        if (const int choice = choiceIndex (*io.directions[axis]); choice != 1)
            directions.push_back ({ kDirectionAxes[axis], choice < 1 ? -1 : 1 });

    auto result = io.search (current, io.amount.convertFrom0to1 (io.amount.getValue()), directions, seed, stopSearch);
    if (! result)
        return; // abandoned because the processor is going away

    history.emplace_back (current, steps.load());
    // The oldest entry is dropped once more than 32 are kept.
    if (history.size() > kHistoryLimit)
        history.pop_front();
    publish (*result, steps.load() + 1);
}

void BWorker::publish (const nyvel::fm::Patch& patch, int newSteps)
{
    current = patch;
    undoDepth = (int) history.size();
    {
        auto text = nyvel::fm::toJson (patch);
        const std::lock_guard<std::mutex> lock (jsonLock);
        json = std::move (text);
        steps = newSteps;
    }

    // Nobody will hear this patch once the processor is going away: levelling gives up then.
    if (threadShouldExit())
        return;
    auto layer = std::make_unique<nyvel::veltrin::LayerB> (io.level (patch, stopSearch));
    if (threadShouldExit())
        return;
    // A patch the feeder has not taken yet is replaced and freed, since only the newest matters.
    delete io.mailbox.exchange (layer.release());
    ++publications;
    io.feederWake.signal();
}
