#pragma once

#include "patch/Patch.h"

#include <array>
#include <vector>

namespace nyvel::presets
{

// How a preset is auditioned by the sound tests and the gallery: one note at velocity 100, held
// 1.2 s, then 0.8 s of release, at a modest rate that keeps 147 × 3 renders fast.
inline constexpr double kSoundRate = 24000.0;
inline constexpr double kHeldSeconds = 1.2;
inline constexpr double kRenderSeconds = 2.0;

// Mono (left + right) / 2 of one note, scaled by `gain`.
std::vector<float> renderPresetNote (const fm::Patch& patch, int note, double gain);

// Measurements of one rendered note. Times are seconds from the note-on; levels in dB relative
// to the loudest 10 ms frame.
struct NoteShape
{
    bool finite = true;
    double peak = 0.0;          // largest |sample|
    double clipShare = 0.0;     // share of samples with |x| > 0.99
    double loudest = 0.0;       // RMS of the loudest 10 ms frame
    double peakTime = 0.0;      // start of the loudest 10 ms frame
    double attackTime = 0.0;    // start of the first 20 ms frame within 3 dB of the loudest 20 ms frame
    double riseTime = 0.0;      // start of the first 20 ms frame within 3 dB of the held level
    double fall20Time = 1.0e9;  // first frame after the peak 20 dB below it (1e9: never)
    double fall40Time = 1.0e9;  // first frame after the peak 40 dB below it (1e9: never)
    double levelAt1s = -60.0;   // RMS from 0.95 s to 1.05 s
    double heldSpread = 0.0;    // loudest minus quietest 100 ms frame between 0.3 s and 1.1 s, dB
    double flutter = 0.0;       // mean change between successive 10 ms frames, 0.3 s … 1.1 s, dB
    double centroid = 0.0;      // spectral centroid in Hz over 0.2 s … 1.0 s
    std::array<double, 20> envelope {};  // 0.1 s frames, dB, floored at -60
    std::array<double, 24> bands {};     // share of energy per logarithmic band, dB, floored at -60
};

NoteShape measureNote (const std::vector<float>& mono);

} // namespace nyvel::presets
