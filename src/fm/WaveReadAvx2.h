#pragma once

namespace nyvel::fm
{

// readFrames' fast path with AVX2, eight positions at a time and then four, for the first n
// rounded down to a multiple of four: every position inside ±1e9 samples. Only where
// widestInstructionSet() allows it.
void readFramesAvx2 (const float* frame, int size, const double* x, double* values, int n) noexcept;

// readFrame at n positions in each of four lanes, lane l reading frame[l] with mask[l] (its
// size − 1); x and values hold the four lanes of each position side by side. Every position
// inside ±1e9 samples; only where widestInstructionSet() allows it.
void readLanesAvx2 (const float* const* frame, const int* mask, const double* x, double* values, int n) noexcept;

} // namespace nyvel::fm
