#pragma once

#include "fm/InstructionSet.h"
#include "fm/Message.h"
#include "shared/MessageQueue.h"
#include "patch/Patch.h"
#include "fm/Processor.h"
#include "veltrin/Body.h"
#include "veltrin/Ensemble.h"
#include "veltrin/LayerBShape.h"
#include "veltrin/LayerMix.h"
#include "veltrin/LightValues.h"
#include "veltrin/OutputDrive.h"
#include "veltrin/Space.h"

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace nyvel::veltrin
{

// The two layers of the instrument: engine A plays the strings patch built from the macro
// knobs, engine B the chosen layer-B preset. Notes go to both (B transposed by "b_pitch"), both
// render in slices of at most 128 samples, A alone passes the body and the ensemble, B is
// crossfaded in with an equal-power law, and the sum passes the space and a tanh output stage.
//
// Threads: `prepare` on the host thread (never during `render`), `collectRetired` on the
// feeder, the constructor and destructor on the message thread, everything else on the audio
// thread. The audio thread never builds, copies or frees a patch: finished patches arrive in
// `PatchUpdate`s and replaced ones leave through the FM engines' retired rings.
class Engine
{
public:
    // Finished patches on their way from the feeder to the audio thread. Whoever holds an update
    // owns its patches until it passes them on (`applyPatches`) or calls `Builder::discard`.
    struct PatchUpdate
    {
        std::unique_ptr<fm::Patch> patchA; // new layer-A patch, or null
        std::unique_ptr<fm::Patch> patchB; // new layer-B patch, or null
        double gainB = -1.0;               // new layer-B level correction; negative = no change

        bool empty() const noexcept { return patchA == nullptr && patchB == nullptr && gainB < 0.0; }
    };

    // Feeder side of the hand-off (veltrin/Builder.h).
    class Builder;

    static constexpr int kSliceLength = 128;        // longest call into an FM engine
    static constexpr int kMaxSuperseded = 4;        // layer-B patches replaced while awaiting a swap
    static constexpr double kSwapThreshold = 0.001; // swap fade low enough to switch layer B
    static constexpr double kAudibleMix = 0.001;    // a new preset above this mix waits for the fade
    static constexpr double kHqLimitRate = 88000.0; // "character.hq" oversamples only below this

    Engine();
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Builds both FM engines for the rate and resets every smoothed value; held notes are lost.
    // Afterwards `render` takes blocks of any length, allocating only beyond max(maxBlock, 4096).
    void prepare (double sampleRate, int maxBlock);

    // Events take effect from the next rendered sample. Keys outside 0 … 127 reach layer A only.
    void noteOn (int key, double velocity) noexcept;
    void noteOff (int key) noexcept;
    void pitchBend (double amount) noexcept;
    void sustain (bool down) noexcept;
    void allNotesOff() noexcept;

    // The vector instructions both FM engines render with, now and after every `prepare`
    // (fm::Processor::setInstructionSet). The samples are the same either way.
    void setInstructionSet (fm::InstructionSet wanted) noexcept;

    // Overwrites `count` samples of both channels; silence before the first `prepare`.
    void render (float* left, float* right, int count) noexcept;

    // Posts one event (not a patch) to engine A, and to engine B while layer B is active. B,
    // silent meanwhile, is brought up to date with the pedal and the bend when it wakes.
    void postBoth (const fm::Message& message) noexcept;

    // The knobs that act without a new patch: tone, ensemble, space, volume, B pitch and mix.
    // `values` are the normalised macro values in table order. Allocates nothing.
    void setLight (std::span<const float> values) noexcept;

    // Everything the macro values decide, patches included; called by `prepare`. Not for the
    // audio thread (it builds patches), and like `retire` never alongside `collectRetired`.
    void setMacros (std::span<const float> values);

    // Delivers an update and leaves it empty. A new layer-B preset (one with a gain) that
    // arrives while layer B is heard waits until B has faded out, then switches in silence.
    void applyPatches (PatchUpdate& update) noexcept;

    // Sends a patch to engine B, to be installed at the start of its next slice.
    void postPatchB (std::unique_ptr<fm::Patch> patch) noexcept;

    // Delivers the layer-B patches waiting for the fade (superseded ones first) and takes the
    // gain that came with them.
    void swapB() noexcept;

    // Frees every patch the FM engines have replaced and every patch that could not be
    // delivered. Not to be called concurrently with itself or `collectRetired`. Returns the
    // number freed.
    int retire() noexcept;

    // The feeder's call: `retire` under the lock that keeps `prepare` from replacing the engines
    // meanwhile.
    int collectRetired();

    // Key mode from macro values: 0 mono, 1 uni, 2 poly.
    static int keyMode (std::span<const float> values);
    // The layer-A patch for macro values.
    static fm::Patch buildPatch (std::span<const float> values);
    // A layer-B preset with the four layer-B knobs and the key mode applied.
    static fm::Patch shapeB (const fm::Patch& patch, const ShapeKnobs& shape, int keyMode);

    // Inspection, for the processor and tests.
    const fm::Processor* engineA() const noexcept { return fmA.get(); }
    const fm::Processor* engineB() const noexcept { return fmB.get(); }
    bool isLayerBActive() const noexcept { return layers.isActive(); }
    int getKeyB (int key) const noexcept; // layer-B key sounding for `key`, or -1
    int getTransposeB() const noexcept { return transposeB; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getClockA() const noexcept { return clockA; }
    double getClockB() const noexcept { return clockB; }
    const LayerMix& getLayerMix() const noexcept { return layers; }
    const OutputDrive& getOutputDrive() const noexcept { return drive; }
    // The last `render` was known silence from the FM engines to the output: no stage had
    // anything left to play or ring out.
    bool wasSilent() const noexcept { return silentBlock; }
    bool isSwapPending() const noexcept { return pendingB != nullptr; }
    int getSupersededCount() const noexcept { return supersededCount; }
    const fm::Patch& getShapedB() const noexcept { return shapedB; }
    const std::vector<float>& getMacroValues() const noexcept { return macroValues; }

private:
    bool post (fm::Processor* engine, fm::Message&& message) noexcept;
    void postPatch (fm::Processor* engine, std::unique_ptr<fm::Patch> patch) noexcept;
    void postToB (fm::Message&& message) noexcept;
    void undeliverable (std::unique_ptr<fm::Patch> patch) noexcept;
    void applyLightExceptMix (const LightValues& light) noexcept;
    void applyMix (double mix) noexcept;
    void clearKeyMapB() noexcept;
    fm::Message bendMessage() const noexcept;
    fm::Message pedalMessage() const noexcept;
    void layerBFellSilent() noexcept;
    void layerBWokeUp() noexcept;

    double sampleRate = 48000.0;
    double clockA = 0.0;
    std::unique_ptr<fm::Processor> fmA;
    std::unique_ptr<fm::Processor> fmB;
    fm::Patch shapedB;
    fm::Patch sourceB;
    ShapeKnobs shapeValuesB { 0.5, 0.5, 0.5, 0.5 };
    int keyModeB = 2;
    double clockB = 0.0;
    bool silentBlock = false;
    fm::InstructionSet instructions = fm::widestInstructionSet();
    LayerMix layers;
    std::unique_ptr<fm::Patch> pendingB;
    double pendingGainB = -1.0;
    std::array<std::unique_ptr<fm::Patch>, kMaxSuperseded> supersededB;
    int supersededCount = 0;
    std::vector<float> scratchBL, scratchBR;
    int transposeB = 0;
    std::array<int, 128> keyMapB;
    double bend = 0.0;      // the last pitch bend, sent again to B when it wakes
    bool pedalDown = false; // the sustain pedal, likewise
    Body body;
    Ensemble ensemble;
    Space space;
    std::vector<float> macroValues;
    OutputDrive drive;
    std::mutex retireLock;

    // Patches that found no engine or a full queue; freed by `retire` off the audio thread.
    MessageQueue<std::unique_ptr<fm::Patch>, 64> undelivered;
};

} // namespace nyvel::veltrin
