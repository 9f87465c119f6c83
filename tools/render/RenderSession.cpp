/*
 * Hosts one plug-in offline. The constructor prepares it with no inputs; render then plays a
 * real-time settle period of silence, the timeline's MIDI events block by block, and a tail that
 * runs until the output stays silent or a time limit passes. Each block streams to a WAV file
 * while peak and RMS are measured. framesPlayed counts every sample processed since preparation,
 * processSilentBlock included, and the settle period is measured against it.
 */
#include "render/RenderSession.h"

#include "render/WavOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace nyvel::render
{

RenderSession::RenderSession (juce::AudioPluginInstance& pluginToRender, const RenderSettings& renderSettings)
    : plugin (pluginToRender), settings (renderSettings)
{
    plugin.setNonRealtime (true);
    plugin.setPlayConfigDetails (0, plugin.getTotalNumOutputChannels(), settings.sampleRate, settings.blockSize);
    plugin.prepareToPlay (settings.sampleRate, settings.blockSize);
    // The plug-in processes in place, so the buffer needs room for the larger of the two channel
    // counts.
    buffer.setSize (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), settings.blockSize);
}

RenderSession::~RenderSession()
{
    plugin.releaseResources();
}

double RenderSession::maxTailSeconds() const
{
    const auto reported = plugin.getTailLengthSeconds();
    return std::isfinite (reported) && reported > 0.0 ? reported : kFallbackTailSeconds;
}

void RenderSession::process (std::span<const TimedEvent> events, std::int64_t blockStart, int count)
{
    midi.clear();
    for (const auto& event : events)
        midi.addEvent (event.bytes.data(), event.size, (int) (event.sample - blockStart));
    // The buffer shrinks for a short final block without reallocating and is then cleared, so the
    // previous block's output never reaches the plug-in as input.
    buffer.setSize (buffer.getNumChannels(), count, false, false, true);
    buffer.clear();
    plugin.processBlock (buffer, midi);
    framesPlayed += count;
}

void RenderSession::processSilentBlock()
{
    process ({}, 0, settings.blockSize);
}

bool RenderSession::render (const Timeline& timeline, const std::filesystem::path& wavFile, RenderSummary& summary,
                            const std::function<void (double)>& progress, std::string& error)
{
    using Clock = std::chrono::steady_clock;

    // The plug-in builds its sounds on background threads; give them the time a live host would.
    // The timeline starts the same number of samples after preparation whatever the block size,
    // so the plug-in's own clock reads the same at every note and the samples do not depend on it.
    const auto settleStart = Clock::now();
    const auto settledFrom = framesPlayed;
    // At 1 s and 48000 Hz, playing continues until 48000 samples have played since preparation: 93
    // blocks of 512, then one of 384. Samples from processSilentBlock count toward this, and none
    // are added if more have already played.
    const auto settleFrames = std::max ((std::int64_t) std::ceil (settings.settleSeconds * settings.sampleRate), framesPlayed);
    while (framesPlayed < settleFrames)
    {
        process ({}, 0, (int) std::min<std::int64_t> (settings.blockSize, settleFrames - framesPlayed));
        const std::chrono::duration<double> played ((double) (framesPlayed - settledFrom) / settings.sampleRate);
        // Sleeping until the wall clock matches the samples played keeps this phase at real-time
        // speed.
        std::this_thread::sleep_until (settleStart + std::chrono::duration_cast<Clock::duration> (played));
    }

    const int channels = plugin.getTotalNumOutputChannels();
    WavOutput writer;
    if (! writer.open (wavFile, channels, settings.sampleRate, settings.sampleFormat, error))
        return false;

    LevelMeter meter;
    SilenceDetector silence (kSilenceLevel, (std::int64_t) std::llround (kSilenceHoldSeconds * settings.sampleRate));
    // The tail may run up to the plug-in's reported tail length, or 30 s (1,440,000 samples at
    // 48000 Hz) when it reports none.
    const auto lastSample = timeline.length + (std::int64_t) std::ceil (maxTailSeconds() * settings.sampleRate);
    EventCursor cursor (timeline.events);

    const auto renderStart = Clock::now();
    std::int64_t position = 0;
    // The timeline always plays in full; after it, blocks continue until 0.2 s of silence (9600
    // samples at 48000 Hz) or until lastSample.
    while (position < timeline.length || (position < lastSample && ! silence.isSilent()))
    {
        // The last block is shortened so the output never passes lastSample.
        const auto count = (int) std::min<std::int64_t> (settings.blockSize, lastSample - position);
        process (cursor.takeUntil (position + count), position, count);

        meter.add (buffer.getArrayOfReadPointers(), channels, count);
        silence.add (buffer.getArrayOfReadPointers(), channels, count);
        if (! writer.write (buffer.getArrayOfReadPointers(), count, error))
            return false;
        position += count;
        if (progress)
            progress ((double) position / settings.sampleRate);
    }
    if (! writer.finish (error))
        return false;

    summary.frames = writer.framesWritten();
    summary.peak = meter.peak();
    summary.rms = meter.rms();
    summary.wallSeconds = std::chrono::duration<double> (Clock::now() - renderStart).count();
    return true;
}

} // namespace nyvel::render
