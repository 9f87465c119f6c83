#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nyvel::test
{

// Finds note onsets in a signal: a 16-sample envelope that jumps at least 4 times (12 dB) above
// the loudest envelope of the preceding 20 ms and past `floor`. The onset is the first sample of
// the jump that rises clearly (twice) above that earlier level; a new onset needs 40 ms to pass.
std::vector<std::int64_t> detectOnsets (std::span<const float> signal, int sampleRate, float floor = 1.0e-3f);

// Compares detected onsets with expected sample positions: every expected onset must be found
// `early` samples before to `late` samples after it, and nothing else. Empty when they agree,
// otherwise a description of the first mismatch.
std::string compareOnsets (const std::vector<std::int64_t>& found, const std::vector<std::int64_t>& expected,
                           std::int64_t early, std::int64_t late);

} // namespace nyvel::test
