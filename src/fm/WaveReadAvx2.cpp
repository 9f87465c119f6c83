#include "fm/WaveReadAvx2.h"

#include "fm/WaveReadFour.h"

namespace nyvel::fm
{
[[gnu::target ("avx2")]] void readFramesAvx2 (const float* frame, int size, const double* x, double* values, int n) noexcept
{
    const __m128i mask = _mm_set1_epi32 (size - 1);
    for (int j = 0; j + 4 <= n; j += 4)
        _mm256_storeu_pd (values + j, readFour (frame, frame, frame, frame, mask, _mm256_loadu_pd (x + j)));
}

[[gnu::target ("avx2")]] void readLanesAvx2 (const float* const* frame, const int* mask, const double* x, double* values, int n) noexcept
{
    const __m128i masks = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (mask));
    // Held in registers: the stores to values could otherwise alias the frame pointers.
    const float* const f0 = frame[0];
    const float* const f1 = frame[1];
    const float* const f2 = frame[2];
    const float* const f3 = frame[3];
    for (int j = 0; j < n; ++j)
        _mm256_storeu_pd (values + 4 * j, readFour (f0, f1, f2, f3, masks, _mm256_loadu_pd (x + 4 * j)));
}

} // namespace nyvel::fm
