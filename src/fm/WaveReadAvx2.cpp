/*
 * Reads wave tables at fractional sample positions with AVX2 through readEight and readFour.
 * readFramesAvx2 reads one frame eight positions per round, then four. readLanesAvx2 reads four
 * lanes, each from its own frame, at two positions per round, then one.
 */
#include "fm/WaveReadAvx2.h"

#include "fm/WaveReadVectors.h"

namespace nyvel::fm
{
[[gnu::target ("avx2")]] void readFramesAvx2 (const float* frame, int size, const double* x, double* values, int n) noexcept
{
    // Each whole index is wrapped by ANDing it with size − 1.
    const __m128i mask = _mm_set1_epi32 (size - 1);
    std::array<const float*, 8> frames;
    // All eight slots point at the one frame, so readEight's per-position frames all read the same
    // table.
    frames.fill (frame);
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        __m256d low, high;
        readEight (frames, mask, mask, _mm256_loadu_pd (x + j), _mm256_loadu_pd (x + j + 4), low, high);
        _mm256_storeu_pd (values + j, low);
        _mm256_storeu_pd (values + j + 4, high);
    }
    // At most one group of four follows, and any last positions beyond it stay unwritten: n = 14
    // writes 8, then 4, and leaves 2.
    if (j + 4 <= n)
        _mm256_storeu_pd (values + j, readFour (frame, frame, frame, frame, mask, _mm256_loadu_pd (x + j)));
}

[[gnu::target ("avx2")]] void readLanesAvx2 (const float* const* frame, const int* mask, const double* x, double* values, int n) noexcept
{
    const __m128i masks = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (mask));
    // Held in registers: the stores to values could otherwise alias the frame pointers.
    const std::array<const float*, 8> frames { frame[0], frame[1], frame[2], frame[3], frame[0], frame[1], frame[2], frame[3] };
    int j = 0;
    // Each position holds four lane values, so two positions fill readEight's eight slots. That is
    // why frames repeats lanes 0–3 in both halves.
    for (; j + 2 <= n; j += 2)
    {
        __m256d low, high;
        readEight (frames, masks, masks, _mm256_loadu_pd (x + 4 * j), _mm256_loadu_pd (x + 4 * j + 4), low, high);
        _mm256_storeu_pd (values + 4 * j, low);
        _mm256_storeu_pd (values + 4 * j + 4, high);
    }
    // An odd n leaves one position, and readFour reads it across the four lanes.
    if (j < n)
        _mm256_storeu_pd (values + 4 * j, readFour (frames[0], frames[1], frames[2], frames[3], masks, _mm256_loadu_pd (x + 4 * j)));
}

} // namespace nyvel::fm
