#include "veltrin/Engine.h"

#include <cmath>

namespace nyvel::veltrin
{
namespace
{
// A level correction the engine can use; anything else means "no change".
bool isGain (double gain) noexcept
{
    return gain >= 0.0 && std::isfinite (gain);
}
} // namespace

bool Engine::post (fm::Processor* engine, fm::Message&& message) noexcept
{
    if (engine != nullptr && engine->queue.push (std::move (message)))
        return true;

    // A dropped event is simply lost; a dropped patch still needs freeing off this thread.
    if (message.patch != nullptr)
        undeliverable (std::move (message.patch));
    return false;
}

void Engine::postPatch (fm::Processor* engine, std::unique_ptr<fm::Patch> patch) noexcept
{
    if (patch == nullptr)
        return;

    fm::Message message;
    message.kind = fm::Message::SetPatch;
    message.patch = std::move (patch);
    post (engine, std::move (message));
}

void Engine::postToB (fm::Message&& message) noexcept
{
    post (fmB.get(), std::move (message));
}

void Engine::undeliverable (std::unique_ptr<fm::Patch> patch) noexcept
{
    // Only a feeder that has stopped collecting fills this ring; the patch is then freed here.
    undelivered.push (std::move (patch));
}

void Engine::postPatchB (std::unique_ptr<fm::Patch> patch) noexcept
{
    postPatch (fmB.get(), std::move (patch));
}

void Engine::applyPatches (PatchUpdate& update) noexcept
{
    if (update.patchA != nullptr)
        postPatch (fmA.get(), std::move (update.patchA));

    const bool hasGain = isGain (update.gainB);
    if (update.patchB != nullptr)
    {
        if (fmB != nullptr && isLayerBActive())
        {
            // A new preset while B is heard waits for the fade-out; so does anything that
            // follows it before the swap, and the patches it replaces are kept for the swap.
            const bool waitForFade = pendingB != nullptr || (hasGain && layers.getMix() > kAudibleMix);
            if (waitForFade)
            {
                if (pendingB != nullptr)
                {
                    if (supersededCount == kMaxSuperseded)
                        postPatchB (std::move (pendingB));
                    else
                        supersededB[static_cast<std::size_t> (supersededCount++)] = std::move (pendingB);
                }
                pendingB = std::move (update.patchB);
                if (hasGain)
                    pendingGainB = update.gainB;
                update.gainB = -1.0;
                return;
            }
        }

        if (pendingB != nullptr)
            swapB();
        postPatchB (std::move (update.patchB));
    }

    if (hasGain)
        layers.setGainTarget (update.gainB);
    update.gainB = -1.0;
}

void Engine::swapB() noexcept
{
    // Posted rather than freed, so that every patch leaves through the retired ring.
    for (int i = 0; i < supersededCount; ++i)
        postPatchB (std::move (supersededB[static_cast<std::size_t> (i)]));
    supersededCount = 0;
    postPatchB (std::move (pendingB));

    // B is silent: its new level can jump.
    if (pendingGainB >= 0.0)
    {
        layers.jumpGain (pendingGainB);
        pendingGainB = -1.0;
    }
}

int Engine::retire() noexcept
{
    int freed = 0;
    std::unique_ptr<fm::Patch> patch;
    const auto drain = [&] (MessageQueue<std::unique_ptr<fm::Patch>, 64>& ring)
    {
        while (ring.pop (patch))
        {
            freed += patch != nullptr ? 1 : 0;
            patch.reset();
        }
    };

    for (auto* engine : { fmA.get(), fmB.get() })
        if (engine != nullptr)
            drain (engine->retired);
    drain (undelivered);
    return freed;
}

int Engine::collectRetired()
{
    const std::lock_guard<std::mutex> lock (retireLock);
    return retire();
}

} // namespace nyvel::veltrin
