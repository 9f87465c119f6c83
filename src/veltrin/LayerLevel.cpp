#include "veltrin/LayerB.h"

#include "fm/Message.h"
#include "fm/Processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

constexpr double kRate = 32000.0;
constexpr int kBlock = 128;
constexpr int kBlocks = 625;          // 2.5 s
constexpr int kWindow = 3200;         // 0.1 s
constexpr double kChordTime = 0.01;
constexpr double kVelocity = 100.0;
constexpr std::array<int, 4> kChord { 48, 55, 60, 64 };

constexpr double kTargetLevel = 0.3;
constexpr double kSilentLevel = 0.000001;
constexpr double kMinGain = 0.25;
constexpr double kMaxGain = 8.0;

} // namespace

double measureFmLevel (const fm::Patch& patch, const std::atomic<bool>* stop)
{
    fm::Patch copy = patch;
    fm::normalize (copy);
    fm::Processor engine (kRate, copy);

    for (const int key : kChord)
    {
        fm::Message on;
        on.kind = fm::Message::NoteOn;
        on.time = kChordTime;
        on.note = key;
        on.velocity = kVelocity;
        engine.scheduleDirect (on);
    }

    std::vector<float> left (kBlock), right (kBlock);
    double sum = 0.0;
    int counted = 0;
    double loudest = 0.0;
    for (int block = 0; block < kBlocks; ++block)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            break;
        engine.process (left.data(), right.data(), kBlock, block * kBlock / kRate);
        std::unique_ptr<fm::Patch> retired;
        while (engine.retired.pop (retired))
            retired.reset();

        for (int i = 0; i < kBlock; ++i)
        {
            const double m = (static_cast<double> (left[static_cast<std::size_t> (i)])
                              + static_cast<double> (right[static_cast<std::size_t> (i)])) / 2.0;
            if (std::isfinite (m))
                sum += m * m;
            if (++counted == kWindow)
            {
                loudest = std::max (loudest, std::sqrt (sum / kWindow));
                sum = 0.0;
                counted = 0;
            }
        }
    }
    return loudest;
}

LayerB levelled (const fm::Patch& patch, const std::atomic<bool>* stop)
{
    LayerB result;
    result.patch = patch;
    fm::normalize (result.patch);
    const double level = measureFmLevel (result.patch, stop);
    result.gain = level > kSilentLevel ? std::clamp (kTargetLevel / level, kMinGain, kMaxGain) : 1.0;
    return result;
}

} // namespace nyvel::veltrin
