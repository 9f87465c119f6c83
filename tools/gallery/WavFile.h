#pragma once

#include <string>
#include <vector>

namespace nyvel::gallery
{

// Writes a 16-bit stereo WAV file (samples clipped to ±1); false when the file cannot be written.
bool writeWav16 (const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate);

} // namespace nyvel::gallery
