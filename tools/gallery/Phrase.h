#pragma once

#include "patch/Patch.h"

#include <array>
#include <vector>

namespace nyvel::gallery
{

// The phrase every preset plays in the gallery: the judge notes low, middle and high, each held
// 1 s with 0.5 s to ring out, at velocity 100.
inline constexpr std::array<int, 3> kPhraseNotes { 36, 48, 72 };
inline constexpr double kPhraseRate = 32000.0;
inline constexpr double kNoteSpacing = 1.5;
inline constexpr double kNoteHeld = 1.0;

struct Stereo
{
    std::vector<float> left, right;
};

// The phrase through the FM engine, scaled by `gain`.
Stereo renderPhrase (const fm::Patch& patch, double gain);

} // namespace nyvel::gallery
