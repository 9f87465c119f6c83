/*
 * Renders a list of scheduled notes offline on a fresh Processor, block by block, into two sample
 * vectors. Each block also frees any patches the engine retired.
 */
#include "fm/OfflineRender.h"

#include "fm/Message.h"
#include "fm/Processor.h"

#include <algorithm>
#include <memory>

namespace nyvel::fm
{
namespace
{
constexpr int kBlock = 128;

Message noteEvent (Message::Kind kind, double time, const ScheduledNote& note)
{
    Message m;
    m.kind = kind;
    m.time = time;
    m.note = note.key;
    // A NoteOff always carries velocity 0.
    m.velocity = kind == Message::NoteOn ? note.velocity : 0.0;
    return m;
}
} // namespace

OfflineRender renderOffline (const Patch& patch, double sampleRate, std::span<const ScheduledNote> notes, int frames,
                             const std::atomic<bool>* stop)
{
    Processor engine (sampleRate, patch);
    for (const auto& note : notes)
    {
        engine.scheduleDirect (noteEvent (Message::NoteOn, note.on, note));
        // A negative off time schedules no NoteOff, so the note is held to the end.
        if (note.off >= 0.0)
            engine.scheduleDirect (noteEvent (Message::NoteOff, note.off, note));
    }

    OfflineRender out;
    out.left.reserve (static_cast<std::size_t> (std::max (frames, 0)));
    out.right.reserve (static_cast<std::size_t> (std::max (frames, 0)));
    float left[kBlock], right[kBlock];
    for (int start = 0; start < frames; start += kBlock)
    {
        // The flag is checked before each block, so an early stop keeps only whole rendered
        // blocks.
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
        {
            out.complete = false;
            break;
        }
        // The last block may be short: 300 frames render as 128, 128 and 44.
        const int length = std::min (kBlock, frames - start);
        // Block time in seconds from frame 0: at 48000, the block starting at frame 256 begins at
        // about 0.00533.
        engine.process (left, right, length, start / sampleRate);
        std::unique_ptr<Patch> retired;
        // Retired patches are destroyed here, outside process.
        while (engine.retired.pop (retired))
            retired.reset();
        out.left.insert (out.left.end(), left, left + length);
        out.right.insert (out.right.end(), right, right + length);
    }
    return out;
}

} // namespace nyvel::fm
