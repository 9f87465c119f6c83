#include "veltrin/Engine.h"

#include "veltrin/Macros.h"
#include "veltrin/StringsPatch.h"

#include <algorithm>

namespace nyvel::veltrin
{
namespace
{
constexpr int kScratchMinimum = 4096;

fm::Message event (std::uint8_t kind, int key = 0, double velocity = 0.0)
{
    fm::Message message;
    message.kind = kind;
    message.note = key;
    message.velocity = velocity;
    return message;
}

// The event fields of a message; a patch belongs to one engine and is never copied.
fm::Message copyEvent (const fm::Message& message)
{
    fm::Message copy;
    copy.kind = message.kind;
    copy.time = message.time;
    copy.note = message.note;
    copy.velocity = message.velocity;
    copy.value = message.value;
    copy.on = message.on;
    return copy;
}

bool isKey (int key) noexcept
{
    return key >= 0 && key <= 127;
}

// One effect over a block in place; returns whether its output is known to be silent.
template <typename Effect>
bool passSilence (Effect& effect, bool silentInput, float* left, float* right, int count) noexcept
{
    if (silentInput)
        return effect.processSilence (left, right, count);
    effect.process (left, right, count);
    return false;
}
} // namespace

Engine::Engine()
    : shapedB (fm::defaultPatch()),
      sourceB (fm::defaultPatch())
{
    keyMapB.fill (-1);
}

Engine::~Engine()
{
    retire();
}

int Engine::keyMode (std::span<const float> values)
{
    return veltrin::keyMode (values);
}

fm::Patch Engine::buildPatch (std::span<const float> values)
{
    return veltrin::buildPatch (values);
}

fm::Patch Engine::shapeB (const fm::Patch& patch, const ShapeKnobs& shape, int mode)
{
    return veltrin::shapeB (patch, shape, mode);
}

void Engine::prepare (double newSampleRate, int maxBlock)
{
    const std::lock_guard<std::mutex> lock (retireLock);

    if (macroValues.empty())
        for (const auto& macro : macros())
            macroValues.push_back (macro.def);

    retire();

    fmA = std::make_unique<fm::Processor> (newSampleRate, buildPatch (macroValues));
    fmB = std::make_unique<fm::Processor> (newSampleRate, shapedB);
    // The FM engine keeps a usable rate of its own; every clock here runs on the same one.
    sampleRate = fmA->getSampleRate();
    clockA = 0.0;
    clockB = 0.0;
    for (auto* engine : { fmA.get(), fmB.get() })
    {
        engine->setInstructionSet (instructions);
        engine->hqLimitRate = kHqLimitRate;
        engine->patchChanged();
    }

    layers.prepare (sampleRate);
    pendingB.reset();
    for (auto& patch : supersededB)
        patch.reset();
    supersededCount = 0;
    pendingGainB = -1.0;

    const auto scratch = static_cast<std::size_t> (std::max (maxBlock, kScratchMinimum));
    scratchBL.assign (scratch, 0.0f);
    scratchBR.assign (scratch, 0.0f);

    body.prepare (sampleRate);
    ensemble.prepare (sampleRate);
    space.prepare (sampleRate);
    drive.prepare();

    // The new engines hold no notes and have heard no controllers.
    clearKeyMapB();
    bend = 0.0;
    pedalDown = false;

    // Emptied first so that the stored values no longer count as applied.
    const std::vector<float> values = std::move (macroValues);
    macroValues.clear();
    setMacros (values);
}

void Engine::noteOn (int key, double velocity) noexcept
{
    post (fmA.get(), event (fm::Message::NoteOn, key, velocity));
    if (! isKey (key))
        return;

    int& entry = keyMapB[static_cast<std::size_t> (key)];
    const bool active = isLayerBActive();

    // A key struck again first releases the layer-B note it started last time.
    if (entry >= 0)
        postToB (event (fm::Message::NoteOff, entry));

    const int keyB = std::clamp (key + transposeB, 0, 127);
    if (active)
    {
        entry = keyB;
        postToB (event (fm::Message::NoteOn, keyB, velocity));
    }
    else
    {
        entry = -1;
    }
}

void Engine::noteOff (int key) noexcept
{
    post (fmA.get(), event (fm::Message::NoteOff, key));
    if (! isKey (key))
        return;

    // The layer-B key remembered at note-on, so a transposition changed meanwhile cannot
    // leave the note hanging. It goes out even while B is on its way to silence.
    int& entry = keyMapB[static_cast<std::size_t> (key)];
    if (entry < 0)
        return;
    postToB (event (fm::Message::NoteOff, entry));
    entry = -1;
}

void Engine::pitchBend (double amount) noexcept
{
    bend = amount;
    postBoth (bendMessage());
}

void Engine::sustain (bool down) noexcept
{
    pedalDown = down;
    postBoth (pedalMessage());
}

void Engine::allNotesOff() noexcept
{
    clearKeyMapB();
    pedalDown = false;
    postBoth (event (fm::Message::AllNotesOff));
}

fm::Message Engine::bendMessage() const noexcept
{
    fm::Message message = event (fm::Message::PitchBend);
    message.value = bend;
    return message;
}

fm::Message Engine::pedalMessage() const noexcept
{
    fm::Message message = event (fm::Message::Sustain);
    message.on = pedalDown;
    return message;
}

void Engine::layerBFellSilent() noexcept
{
    // Nothing of B is heard any more, so its voices stop at once instead of sounding their
    // tails when it returns; its held-note and pedal bookkeeping is cleared through its queue.
    fmB->panicReset();
    postToB (event (fm::Message::AllNotesOff));
    clearKeyMapB();
}

void Engine::layerBWokeUp() noexcept
{
    // B heard nothing of the controllers while silent: it starts from where they are now.
    postToB (pedalMessage());
    postToB (bendMessage());
}

void Engine::postBoth (const fm::Message& message) noexcept
{
    post (fmA.get(), copyEvent (message));
    if (isLayerBActive())
        postToB (copyEvent (message));
}

int Engine::getKeyB (int key) const noexcept
{
    return isKey (key) ? keyMapB[static_cast<std::size_t> (key)] : -1;
}

void Engine::clearKeyMapB() noexcept
{
    keyMapB.fill (-1);
}

void Engine::setInstructionSet (fm::InstructionSet wanted) noexcept
{
    instructions = wanted;
    for (auto* engine : { fmA.get(), fmB.get() })
        if (engine != nullptr)
            engine->setInstructionSet (wanted);
}

void Engine::render (float* left, float* right, int count) noexcept
{
    silentBlock = false;
    if (count <= 0)
        return;

    if (fmA == nullptr)
    {
        std::fill_n (left, count, 0.0f);
        std::fill_n (right, count, 0.0f);
        return;
    }

    // Known silence is passed along rather than looked for: each stage that is given silence
    // and has nothing left to ring out says so, and the next one then has nothing to do.
    bool silent = true;
    for (int start = 0; start < count; start += kSliceLength)
    {
        const int length = std::min (kSliceLength, count - start);
        fmA->process (left + start, right + start, length, clockA);
        silent = silent && fmA->wasQuiet();
        clockA += length / sampleRate;
    }

    silent = passSilence (body, silent, left, right, count);
    silent = passSilence (ensemble, silent, left, right, count);

    if (fmB != nullptr && isLayerBActive())
    {
        const auto needed = static_cast<std::size_t> (count);
        if (scratchBL.size() < needed)
        {
            // Only a host block longer than announced gets here.
            scratchBL.resize (needed);
            scratchBR.resize (needed);
        }

        bool silentB = true;
        for (int start = 0; start < count; start += kSliceLength)
        {
            if (pendingB != nullptr && layers.getFade() < kSwapThreshold)
                swapB();

            const int length = std::min (kSliceLength, count - start);
            fmB->process (scratchBL.data() + start, scratchBR.data() + start, length, clockB);
            silentB = silentB && fmB->wasQuiet();
            clockB += length / sampleRate;
        }

        const double fadeTarget = pendingB != nullptr ? 0.0 : 1.0;
        if (silent && silentB)
            layers.skipSilence (count, fadeTarget);
        else
            layers.process (left, right, scratchBL.data(), scratchBR.data(), count, fadeTarget);
        silent = silent && silentB;
        if (! isLayerBActive())
            layerBFellSilent();
    }

    silent = passSilence (space, silent, left, right, count);
    silentBlock = silent;
    if (silent)
        drive.skipSilence (count);
    else
        drive.process (left, right, count);
}

void Engine::setLight (std::span<const float> values) noexcept
{
    const LightValues light = lightValues (values);
    applyLightExceptMix (light);
    applyMix (light.mix);
}

void Engine::applyLightExceptMix (const LightValues& light) noexcept
{
    body.setTone (light.tone);
    ensemble.set (light.ensembleMix, light.ensembleDepth);
    space.set (light.spaceMix, light.spaceSize);
    drive.setTarget (light.outGain);
    transposeB = light.transposeB;
}

void Engine::applyMix (double mix) noexcept
{
    // Layer B is about to go quiet and will get no further note-offs: release everything now.
    if (mix <= 0.0 && layers.getMixTarget() > 0.0 && fmB != nullptr)
    {
        post (fmB.get(), event (fm::Message::AllNotesOff));
        clearKeyMapB();
    }
    const bool wasActive = isLayerBActive();
    layers.setMixTarget (mix);
    if (! wasActive && isLayerBActive())
        layerBWokeUp();
}

void Engine::setMacros (std::span<const float> values)
{
    if (std::equal (values.begin(), values.end(), macroValues.begin(), macroValues.end()))
        return;
    macroValues.assign (values.begin(), values.end());

    if (fmA != nullptr)
    {
        postPatch (fmA.get(), std::make_unique<fm::Patch> (buildPatch (values)));
        retire();
    }

    const LightValues light = lightValues (values);
    applyLightExceptMix (light);

    const ShapeKnobs shape = readShapeKnobs (values);
    const int mode = keyMode (values);
    if (shape != shapeValuesB || mode != keyModeB)
    {
        shapeValuesB = shape;
        keyModeB = mode;
        shapedB = shapeB (sourceB, shape, mode);
        if (fmB != nullptr)
            postPatchB (std::make_unique<fm::Patch> (shapedB));
        retire();
    }

    applyMix (light.mix);
}

} // namespace nyvel::veltrin
