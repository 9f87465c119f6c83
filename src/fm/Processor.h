#pragma once

#include "fm/Derived.h"
#include "fm/Message.h"
#include "shared/MessageQueue.h"
#include "fm/OutputStage.h"
#include "patch/Patch.h"
#include "fm/Voice.h"
#include "fm/VoiceContext.h"
#include "fm/VoiceLanes.h"
#include "banks/WaveBanks.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace nyvel::fm
{

// One polyphonic FM synthesizer with 40 voices playing one patch.
//
// Other threads send events through `queue`; they take effect at the start of the next
// `process` call. Offline renderers place timed events with `scheduleDirect` instead, and those
// take effect at their own sample. Replaced patches leave through `retired`, for the owner to
// free off the audio thread. Everything except construction, destruction, `scheduleDirect`,
// pushes into `queue` and pops from `retired` belongs to the thread that calls `process`.
class Processor
{
public:
    static constexpr int numVoices = 40;
    static constexpr int controlPeriod = 16;  // internal samples per control step

    // Where a sample clock (a whole count of internal samples) falls in the control grid,
    // 0 to controlPeriod − 1: fmod's answer without the library call while the clock counts
    // exactly.
    static int controlPhase (double clock) noexcept
    {
        if (clock >= 0.0 && clock < 4.0e15)
            return static_cast<int> (static_cast<long long> (clock) % controlPeriod);
        return static_cast<int> (std::fmod (clock, static_cast<double> (controlPeriod)));
    }
    static constexpr double tempo = 120.0;    // beats per minute of synced LFOs and beat sources
    static constexpr double beatZeroTime = 0.0;
    static constexpr double voiceGain = 0.35;

    // Builds everything the audio path needs for one sample rate and installs a normalised copy
    // of `patch`.
    Processor (double sampleRate, const Patch& patch);
    ~Processor();

    Processor (const Processor&) = delete;
    Processor& operator= (const Processor&) = delete;

    // Renders `frames` samples at clock time `time` (seconds of the first sample), overwriting
    // both buffers.
    void process (float* left, float* right, int frames, double time) noexcept;

    // Offline rendering: keeps a copy of the event until its time comes (kinds 0 to 2 only).
    // Must not overlap `process`.
    void scheduleDirect (const Message& message);

    // Applies one message taken from the queue.
    void onMessage (Message& message) noexcept;

    // Applies a note-on, note-off or all-notes-off now.
    void applyEvent (const Message& message) noexcept;

    void noteOnNow (int note, double velocity) noexcept;
    void noteOffNow (int note) noexcept;

    // Takes ownership of `newPatch`, makes it current and retires the previous one.
    void setPatchNow (std::unique_ptr<Patch> newPatch) noexcept;

    // Recomputes everything that depends on the patch and on `hqLimitRate`.
    void patchChanged() noexcept;

    // Silences everything at once: voices idle, output-stage memories cleared.
    void panicReset() noexcept;

    // "character.hq" oversamples only while the sample rate is below this (0 = always).
    // Set it, then call patchChanged().
    double hqLimitRate = 0.0;

    // Events from other threads.
    MessageQueue<Message, 256> queue;

    // Replaced patches waiting for the owner, who pops and frees them off the audio thread.
    MessageQueue<std::unique_ptr<Patch>, 64> retired;

    // Read-only inspection.
    const Voice& voiceState (int index) const { return voices.at (static_cast<std::size_t> (index)); }
    const Patch& currentPatch() const noexcept { return *patch; }
    const Derived& derivedState() const noexcept { return derived; }
    const std::vector<int>& heldNoteList() const noexcept { return heldNotes; }
    const std::vector<int>& sustainedNoteList() const noexcept { return sustained; }
    std::size_t pendingCount() const noexcept { return pending.size(); }
    double getSampleRate() const noexcept { return context.sampleRate; }
    double getInternalRate() const noexcept { return context.internalRate; }
    int getOversampling() const noexcept { return oversampling; }
    double getSampleClock() const noexcept { return context.sampleClock; }
    double getBend() const noexcept { return context.bend; }
    bool isSustainOn() const noexcept { return sustainOn; }
    int getSilentBlocks() const noexcept { return silentBlocks; }
    // The last `process` had nothing to play and wrote only zeros, without rendering.
    bool wasQuiet() const noexcept { return quiet; }
    int activeVoiceCount() const noexcept;

    // The vector instructions the voices render with: the widest this processor runs unless
    // narrowed here (a set it cannot run falls back to the baseline). The samples are the
    // same either way.
    void setInstructionSet (InstructionSet wanted) noexcept { context.instructions = runnableInstructionSet (wanted); }
    InstructionSet getInstructionSet() const noexcept { return context.instructions; }

private:
    // Voice handling
    void allocate (int count, int limit, std::vector<Voice*>& out) noexcept;
    void sustainChanged (bool down) noexcept;
    void allNotesOff() noexcept;
    int stealFadeSamples() const noexcept;

    // Block loop
    bool quietBlock (int frames, int internalFrames, float* left, float* right, double time) noexcept;
    void renderVoices (int internalFrames) noexcept;
    double dueSample (const Message& event, double startTime) const noexcept;

    VoiceContext context;
    int oversampling = 1;
    double nextBlockTime = 0.0; // where the clock stands if the owner's time goes missing
    bool sustainOn = false;
    std::vector<int> sustained;
    std::vector<int> sustainReplay; // the sustained list taken over at pedal-up
    std::vector<Voice> voices;
    VoiceLanes lanes { numVoices };
    std::vector<Message> pending; // latest first: the next due event is at the back
    std::vector<Voice*> currentVoices;
    std::vector<int> heldNotes;
    std::vector<Voice*> allocated;
    std::vector<Voice*> gated;
    int silentBlocks = 0;
    bool quiet = false;
    std::vector<float> renderL, renderR;
    std::unique_ptr<Patch> patch;
    Derived derived;
    OutputStage output;
};

} // namespace nyvel::fm
