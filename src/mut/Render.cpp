#include "mut/Render.h"

#include "fm/Message.h"
#include "fm/Processor.h"

#include <cmath>
#include <memory>

namespace nyvel::mut
{

namespace
{

constexpr int kBlock = 128;
constexpr int kBlocks = 325; // 1.3 s at the render rate
constexpr double kNoteOn = 0.05;
constexpr double kNoteOff = 0.75;
constexpr double kVelocity = 100.0;

bool stopped (const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load (std::memory_order_relaxed);
}

fm::Message noteEvent (std::uint8_t kind, double time, double note)
{
    fm::Message m;
    m.kind = kind;
    m.time = time;
    m.note = std::trunc (note);
    m.velocity = kind == fm::Message::NoteOn ? kVelocity : 0.0;
    return m;
}

} // namespace

std::vector<std::vector<float>> renderFm (const std::vector<fm::Patch>& patches, double note,
                                          std::vector<std::vector<float>>* sides, const std::atomic<bool>* stop)
{
    std::vector<std::vector<float>> mids;
    mids.reserve (patches.size());
    std::array<float, kBlock> left {}, right {};
    for (const fm::Patch& source : patches)
    {
        fm::Patch patch = source;
        fm::normalize (patch);
        fm::Processor engine (Cfg::renderRate, patch);
        engine.scheduleDirect (noteEvent (fm::Message::NoteOn, kNoteOn, note));
        engine.scheduleDirect (noteEvent (fm::Message::NoteOff, kNoteOff, note));

        std::vector<float> mid ((std::size_t) (kBlock * kBlocks)), side;
        if (sides != nullptr)
            side.resize (mid.size());
        for (int block = 0; block < kBlocks; ++block)
        {
            if (stopped (stop))
                return mids;
            engine.process (left.data(), right.data(), kBlock, block * kBlock / Cfg::renderRate);
            std::unique_ptr<fm::Patch> retired;
            while (engine.retired.pop (retired))
                retired.reset();

            const std::size_t offset = (std::size_t) (block * kBlock);
            for (int i = 0; i < kBlock; ++i)
                mid[offset + (std::size_t) i] = 0.5f * left[(std::size_t) i] + 0.5f * right[(std::size_t) i];
            if (sides != nullptr)
                for (int i = 0; i < kBlock; ++i)
                    side[offset + (std::size_t) i] = 0.5f * right[(std::size_t) i] - 0.5f * left[(std::size_t) i];
        }
        mids.push_back (std::move (mid));
        if (sides != nullptr)
            sides->push_back (std::move (side));
    }
    return mids;
}

} // namespace nyvel::mut
