#pragma once

#include "render/LevelMeter.h"
#include "render/SampleFormat.h"
#include "render/Timeline.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace nyvel::render
{

struct RenderSettings
{
    int sampleRate = 48000;
    int blockSize = 512;
    double settleSeconds = 1.0;
    SampleFormat sampleFormat = SampleFormat::pcm24;
};

struct RenderSummary
{
    std::int64_t frames = 0;
    float peak = 0.0f;
    double rms = 0.0;
    double wallSeconds = 0.0;   // the render itself, without the settle time
};

// Drives a prepared plug-in block by block as an offline host would.
class RenderSession
{
public:
    RenderSession (juce::AudioPluginInstance& plugin, const RenderSettings& settings);
    ~RenderSession();

    // The tail ends once every output sample has stayed below this level for kSilenceHoldSeconds.
    static constexpr float kSilenceLevel = 1.0e-5f;   // -100 dBFS
    static constexpr double kSilenceHoldSeconds = 0.2;
    // Longest tail when the plug-in reports none, or an endless one.
    static constexpr double kFallbackTailSeconds = 30.0;

    // One block of silence, so that parameter changes reach the plug-in before its state is read.
    void processSilentBlock();

    // Plays silence in real time until the settle time has passed since preparation, then the
    // timeline and the tail into `wavFile`.
    // `progress` is called after every block with the seconds rendered so far.
    bool render (const Timeline& timeline, const std::filesystem::path& wavFile, RenderSummary& summary,
                 const std::function<void (double)>& progress, std::string& error);

private:
    // The longest tail this plug-in may get.
    double maxTailSeconds() const;

    void process (std::span<const TimedEvent> events, std::int64_t blockStart, int count);

    juce::AudioPluginInstance& plugin;
    RenderSettings settings;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::int64_t framesPlayed = 0; // since preparation
};

} // namespace nyvel::render
