#include "fm/Processor.h"

#include "patch/Patch.h"
#include "fm/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nyvel::fm
{
namespace
{
// A rate the engine can run at: the given one, limited to what a host can sensibly ask for.
double usableRate (double rate) noexcept
{
    if (! std::isfinite (rate))
        return 48000.0;
    return std::clamp (rate, 1000.0, 1536000.0);
}

// Truncates toward zero; NaN and values outside the int range give 0.
int toInt (double x) noexcept
{
    return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int> (x) : 0;
}

constexpr std::size_t renderReserve = 256;  // 128 frames at 2x
constexpr std::size_t pendingReserve = 1024;
constexpr std::size_t noteReserve = 128;
} // namespace

Processor::Processor (double rate, const Patch& initial)
    : output (usableRate (rate))
{
    context.sampleRate = usableRate (rate);
    context.internalRate = context.sampleRate;
    context.banks = allBanks();

    voices.reserve (numVoices);
    for (int k = 0; k < numVoices; ++k)
        voices.emplace_back (k, context);

    sustained.reserve (noteReserve);
    sustainReplay.reserve (noteReserve);
    heldNotes.reserve (noteReserve);
    pending.reserve (pendingReserve);
    currentVoices.reserve (numVoices);
    allocated.reserve (numVoices);
    gated.reserve (numVoices);
    renderL.assign (renderReserve, 0.0f);
    renderR.assign (renderReserve, 0.0f);

    auto copy = std::make_unique<Patch> (initial);
    normalize (*copy);
    setPatchNow (std::move (copy));
}

Processor::~Processor() = default;

int Processor::activeVoiceCount() const noexcept
{
    return static_cast<int> (std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; }));
}

void Processor::scheduleDirect (const Message& message)
{
    Message event;
    event.kind = message.kind;
    // An event without a usable time is due at once rather than never.
    event.time = std::isnan (message.time) ? -std::numeric_limits<double>::infinity() : message.time;
    event.note = message.note;
    event.velocity = message.velocity;
    event.value = message.value;
    event.on = message.on;

    // Stored latest first; an event goes behind every earlier or equal one already placed,
    // so equal times keep their arrival order.
    const auto position = std::partition_point (pending.begin(), pending.end(),
                                                [&] (const Message& m) { return m.time > event.time; });
    pending.insert (position, std::move (event));
}

void Processor::onMessage (Message& message) noexcept
{
    switch (message.kind)
    {
        case Message::NoteOn:
        case Message::NoteOff:
        case Message::AllNotesOff:
            applyEvent (message);
            break;

        case Message::PitchBend:
            context.bend = std::isnan (message.value) ? 0.0 : std::clamp (message.value, -1.0, 1.0);
            break;

        case Message::Sustain:
            sustainChanged (message.on);
            break;

        case Message::SetPatch:
            if (message.patch != nullptr)
                setPatchNow (std::move (message.patch));
            break;

        default:
            break;
    }
}

void Processor::applyEvent (const Message& message) noexcept
{
    switch (message.kind)
    {
        case Message::NoteOn:
            if (message.velocity > 0.0)
            {
                noteOnNow (std::clamp (toInt (message.note), 0, 127), std::min (message.velocity, 127.0) / 127.0);
                break;
            }
            noteOffNow (toInt (message.note));
            break;

        case Message::NoteOff:
            noteOffNow (toInt (message.note));
            break;

        case Message::AllNotesOff:
            allNotesOff();
            break;

        default:
            break;
    }
}

void Processor::setPatchNow (std::unique_ptr<Patch> newPatch) noexcept
{
    if (newPatch == nullptr)
        return;

    // A record too short to hold every setting cannot be repaired here without allocating;
    // it goes back to the owner and the current patch stays.
    if (newPatch->values.size() < static_cast<std::size_t> (numCount()))
    {
        retired.push (std::move (newPatch));
        return;
    }
    normalize (*newPatch);

    std::unique_ptr<Patch> old = std::move (patch);
    patch = std::move (newPatch);
    const Idx& ix = idx();
    for (std::size_t k = 0; k < context.macroValues.size(); ++k)
        context.macroValues[k] = patch->values[static_cast<std::size_t> (ix.macros[k])];

    patchChanged();

    // Freed by the owner; only a full ring makes the audio thread delete it itself.
    if (old != nullptr)
        retired.push (std::move (old));
}

void Processor::patchChanged() noexcept
{
    derived.derive (*patch);

    const bool hq = patch->values[static_cast<std::size_t> (idx().hq)] != 0.0;
    const int factor = hq && (hqLimitRate <= 0.0 || hqLimitRate > context.sampleRate) ? 2 : 1;
    if (factor != oversampling)
    {
        oversampling = factor;
        context.internalRate = factor * context.sampleRate;
        for (auto& voice : voices)
            voice.toIdle();
        output.setOversampling (factor);
    }

    // Idle voices are rebound too, so no envelope is ever left pointing into a retired patch.
    for (auto& voice : voices)
        voice.rebind (*patch, derived);
}

void Processor::panicReset() noexcept
{
    for (auto& voice : voices)
        voice.toIdle();
    output.panicReset();
}

void Processor::process (float* left, float* right, int frames, double time) noexcept
{
    quiet = false;
    if (frames <= 0 || left == nullptr || right == nullptr)
        return;
    if (! std::isfinite (time))
        time = nextBlockTime;

    // Notes taken from the queue start at this block's first sample.
    context.blockTime = time;
    context.blockPosition = 0.0;
    Message message;
    while (queue.pop (message))
    {
        onMessage (message);
        if (message.patch != nullptr)
            retired.push (std::move (message.patch));
    }

    nextBlockTime = time + frames / context.sampleRate;

    const int chorusBlocks = (output.chorusLength() + frames - 1) / frames + 1;
    quiet = silentBlocks > chorusBlocks && quietBlock (frames, frames * oversampling, left, right, time);
    if (quiet)
        return;

    const int internalFrames = frames * oversampling;
    if (renderL.size() < static_cast<std::size_t> (internalFrames))
    {
        renderL.resize (static_cast<std::size_t> (internalFrames));
        renderR.resize (static_cast<std::size_t> (internalFrames));
    }
    std::fill_n (renderL.begin(), internalFrames, 0.0f);
    std::fill_n (renderR.begin(), internalFrames, 0.0f);

    renderVoices (internalFrames);

    const OutputStage::BlockResult result = output.process (*patch, renderL.data(), renderR.data(), left, right, frames);
    if (result.nonFinite)
        for (auto& voice : voices)
            voice.toIdle();

    const bool sounding = result.peak >= 1e-7f || activeVoiceCount() > 0;
    silentBlocks = sounding ? 0 : silentBlocks + 1;
}

void Processor::renderVoices (int internalFrames) noexcept
{
    // Sub-blocks end at every control grid point and at every scheduled event, so control runs
    // on a grid of 16 internal samples counted from construction, whatever the block sizes.
    int f = 0;
    for (;;)
    {
        while (! pending.empty() && f >= dueSample (pending.back(), context.blockTime))
        {
            context.blockPosition = f;
            const Message event = std::move (pending.back());
            pending.pop_back();
            applyEvent (event);
        }

        const int o = controlPhase (context.sampleClock);
        int t = std::min (f + controlPeriod - o, internalFrames);
        if (! pending.empty())
        {
            const double due = std::ceil (dueSample (pending.back(), context.blockTime));
            if (f < due && due < t)
                t = static_cast<int> (due);
        }

        const auto control = [&] (Voice& voice) {
            if (o == 0)
                voice.control (controlPeriod);
            else if (voice.controlPending)
                voice.control (controlPeriod - o);
        };
        context.blockPosition = f;
        if (VoiceLanes::runsOn (context.instructions))
        {
            // Every control step runs before any voice renders, so voices of one shape can
            // render together: rendering reads nothing that another voice's control step writes.
            for (auto& voice : voices)
                if (voice.active)
                    control (voice);
            lanes.render (voices, renderL.data(), renderR.data(), f, t);
        }
        else
        {
            // Each voice's step and render back to back, while its state is at hand.
            for (auto& voice : voices)
            {
                if (! voice.active)
                    continue;
                control (voice);
                voice.render (renderL.data(), renderR.data(), f, t);
            }
        }

        context.sampleClock += t - f;
        if (t >= internalFrames)
            break;
        f = t;
    }
}

double Processor::dueSample (const Message& event, double startTime) const noexcept
{
    // A time meant to fall exactly on a sample must not slip to the next one through rounding
    // (0.05 s at 32 kHz, measured from a block start of 0.048 s, is 64.00000000000007 samples).
    constexpr double tolerance = 1e-6;
    return (event.time - startTime) * context.internalRate - tolerance;
}

bool Processor::quietBlock (int frames, int internalFrames, float* left, float* right, double time) noexcept
{
    if (activeVoiceCount() > 0)
        return false;
    if (! pending.empty() && dueSample (pending.back(), time) <= internalFrames - 1)
        return false;

    context.blockTime = time;
    context.sampleClock += internalFrames;
    output.advanceQuiet (*patch, frames);
    std::fill_n (left, frames, 0.0f);
    std::fill_n (right, frames, 0.0f);
    return true;
}

} // namespace nyvel::fm
