#pragma once

#include "dsp/Fft.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nyvel::fm
{

inline constexpr int kMaxHarmonic = 512;

// Samples per cycle when a waveform is measured in the time domain.
inline constexpr int kAnalysisSize = 16384;

// One wave's harmonic content, indexed by harmonic number 1 ... 512 (index 0, DC, is unused).
// The wave is the sum of sine[k]·sin(2πkt) + cosine[k]·cos(2πkt) over one cycle t in [0, 1).
struct Spectrum
{
    std::array<double, kMaxHarmonic + 1> sine {};
    std::array<double, kMaxHarmonic + 1> cosine {};
};

// Mulberry32: every draw adds 0x6D2B79F5 to the state and returns the mixed state / 2^32.
class Rng
{
public:
    explicit Rng (std::uint32_t seed) : state (seed) {}

    double draw();

private:
    std::uint32_t state;
};

// Harmonics 1 ... 512 of one time-domain cycle of 2 ... 2^30 samples (a power of two);
// harmonics at or above the cycle's Nyquist limit stay 0, as does everything for other lengths.
Spectrum analyse (std::span<const double> samples);

// One band-limited cycle: harmonics 1 ... min(harmonics, size/2 - 1), scaled by gain, written
// as [x[size-1], x[0] ... x[size-1], x[0], x[1]] so four-point interpolation never wraps.
// size must be a power of two of at least 2 and out must hold size + 3 floats; otherwise
// out is left untouched. Non-finite coefficients are treated as silent.
void renderLevel (const Spectrum& spectrum, int harmonics, int size, std::span<float> out, double gain);

// The same cycle without gain or guard samples, in double precision (size entries; empty
// for an invalid size).
std::vector<double> renderCycle (const Spectrum& spectrum, int harmonics, int size);

// Stores a cycle times gain with its guard samples; out must hold cycle.size() + 3 floats.
void writeCycle (std::span<const double> cycle, double gain, std::span<float> out);

Spectrum specSine();
Spectrum specTriangle();
Spectrum specSaw (int harmonics);     // 1 ... 511 harmonics, anything else means all 512
Spectrum specSquare (int harmonics);  // odd harmonics up to the same limit as the saw
Spectrum specPulse (double width);

// Smoothstep between neighbouring anchors; x is clamped to [0, 1].
Spectrum anchorMorph (const std::vector<Spectrum>& anchors, double x);

// Random phases, magnitudes falling as 1/k^slope with a slope drawn from [lo, hi).
// Consumes exactly 1025 draws.
Spectrum randomSpectrum (Rng& rng, double lo, double hi);

} // namespace nyvel::fm
