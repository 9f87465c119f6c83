#pragma once

#include <array>
#include <span>

namespace nyvel::mut
{

// Length of the short analysis frames (spectral frames, modulation spectrum).
inline constexpr int kFrameLength = 1024;

// The shared periodic Hann window of kFrameLength points, single precision, built on first use.
const std::array<float, kFrameLength>& hannWindow();

// Energy-weighted spectral shape of the held part of a note.
struct SpectralShape
{
    int frames = 0;        // frames that carried signal
    double centroid = 0.0; // Hz
    double flatness = 0.0; // geometric over arithmetic mean of the magnitudes
    double flux = 0.0;     // mean change of the band distribution between frames
};

// Frames of kFrameLength hopping by half a frame from `first` while they end at or before
// `end`; positions index `x`.
SpectralShape spectralShape (std::span<const float> x, int first, int end, double sampleRate);

// Amplitude modulation around 70 Hz inside four frequency bands, from the 16384 samples that
// start at `start`; 0 when the signal does not reach that far.
double roughness (std::span<const float> x, int start, double sampleRate);

} // namespace nyvel::mut
