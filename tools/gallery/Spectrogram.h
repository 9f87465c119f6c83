#pragma once

#include "PngFile.h"

#include <vector>

namespace nyvel::gallery
{

// A spectrogram of a mono signal: time runs left to right (one column per 256 samples), frequency
// bottom to top on a log scale from 40 Hz to 16 kHz (or the Nyquist frequency), level from
// -80 dB (black) to the loudest cell (white) through violet, red and yellow. Faint lines mark
// 100 Hz, 1 kHz and 10 kHz.
Picture spectrogram (const std::vector<float>& mono, double sampleRate, int height);

} // namespace nyvel::gallery
