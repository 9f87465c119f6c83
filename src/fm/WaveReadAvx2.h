#pragma once

namespace nyvel::fm
{

// readFrames' fast path four positions at a time with AVX2, for the first n rounded down to a
// multiple of four: every position inside ±1e9 samples. Only where widestInstructionSet()
// allows it.
void readFramesAvx2 (const float* frame, int size, const double* x, double* values, int n) noexcept;

} // namespace nyvel::fm
