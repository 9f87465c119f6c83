#pragma once

#include "fm/OperatorWave.h"

#include <immintrin.h>

#include <array>

// Included only where the code is built for AVX2.
namespace nyvel::fm
{

using Floats4 = float __attribute__ ((vector_size (4 * sizeof (float))));
using Floats8 = float __attribute__ ((vector_size (8 * sizeof (float))));

// readFrame's position split: the fractions in single precision and the wrapped indices.
// "fma" stays out of every target here on purpose: fused multiply-adds would round differently
// from the baseline path.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m128 splitPosition (__m256d position, __m128i mask, int* index) noexcept
{
    const __m256d floorD = _mm256_floor_pd (position);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (index), _mm_and_si128 (_mm256_cvttpd_epi32 (floorD), mask));
    return _mm256_cvtpd_ps (_mm256_sub_pd (position, floorD));
}

// readFrame at four positions: position k reads f[k] with mask[k].
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256d readFour (const float* f0, const float* f1, const float* f2,
                                                                      const float* f3, __m128i mask, __m256d position) noexcept
{
    alignas (16) int index[4];
    const __m128 f = splitPosition (position, mask, index);

    __m128 t0 = _mm_loadu_ps (f0 + index[0]);
    __m128 t1 = _mm_loadu_ps (f1 + index[1]);
    __m128 t2 = _mm_loadu_ps (f2 + index[2]);
    __m128 t3 = _mm_loadu_ps (f3 + index[3]);
    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
    Floats4 value;
    catmullRom<Floats4> (t0, t1, t2, t3, f, value);
    return _mm256_cvtps_pd (value);
}

// Position k's four taps in the low half, position k + 4's in the high half.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256 tapRow (const std::array<const float*, 8>& frame, const int* index,
                                                                   std::size_t k) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (frame[k] + index[k])),
                                 _mm_loadu_ps (frame[k + 4] + index[k + 4]), 1);
}

// readFrame at eight positions, four in `low` and four in `high`: position k reads frame[k]
// with the mask of its half. Eight taps share each single-precision step.
[[gnu::target ("avx2"), gnu::always_inline]] inline void readEight (const std::array<const float*, 8>& frame, __m128i maskLow,
                                                                    __m128i maskHigh, __m256d low, __m256d high,
                                                                    __m256d& valueLow, __m256d& valueHigh) noexcept
{
    alignas (32) int index[8];
    const __m128 fLow = splitPosition (low, maskLow, index);
    const __m128 fHigh = splitPosition (high, maskHigh, index + 4);
    const __m256 f = _mm256_insertf128_ps (_mm256_castps128_ps256 (fLow), fHigh, 1);

    const __m256 r0 = tapRow (frame, index, 0);
    const __m256 r1 = tapRow (frame, index, 1);
    const __m256 r2 = tapRow (frame, index, 2);
    const __m256 r3 = tapRow (frame, index, 3);
    const __m256 lo01 = _mm256_unpacklo_ps (r0, r1);
    const __m256 lo23 = _mm256_unpacklo_ps (r2, r3);
    const __m256 hi01 = _mm256_unpackhi_ps (r0, r1);
    const __m256 hi23 = _mm256_unpackhi_ps (r2, r3);
    const Floats8 y0 = _mm256_shuffle_ps (lo01, lo23, 0x44);
    const Floats8 y1 = _mm256_shuffle_ps (lo01, lo23, 0xee);
    const Floats8 y2 = _mm256_shuffle_ps (hi01, hi23, 0x44);
    const Floats8 y3 = _mm256_shuffle_ps (hi01, hi23, 0xee);

    Floats8 value;
    catmullRom<Floats8> (y0, y1, y2, y3, f, value);
    valueLow = _mm256_cvtps_pd (_mm256_castps256_ps128 (value));
    valueHigh = _mm256_cvtps_pd (_mm256_extractf128_ps (value, 1));
}

} // namespace nyvel::fm
