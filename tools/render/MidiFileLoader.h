#pragma once

#include "render/Timeline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nyvel::render
{

// Longest MIDI file the tool renders.
constexpr double kMaxMidiFileSeconds = 24 * 60 * 60;

// Reads a type-0 or type-1 standard MIDI file through juce::MidiFile, merges its tracks and places
// their channel messages on samples through the file's tempo map (or its SMPTE rate). Returns
// nothing, with a one-line reason, for a malformed file, one longer than kMaxMidiFileSeconds or
// one without notes.
std::optional<Timeline> loadMidiFile (std::span<const std::uint8_t> bytes, int sampleRate, std::string& error);

} // namespace nyvel::render
