#pragma once

#include <immintrin.h>

// Included only where the code is built for AVX2.
namespace nyvel::fm
{

// The same steps as readFrame, in the same order, at four positions: position k reads f[k]
// with mask[k]. "fma" stays out of the target on purpose: fused multiply-adds would round
// differently from the baseline path.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m256d readFour (const float* f0, const float* f1, const float* f2,
                                                                      const float* f3, __m128i mask, __m256d position) noexcept
{
    const __m256d half = _mm256_set1_pd (0.5);
    const __m256d two = _mm256_set1_pd (2.0);
    const __m256d twoAndHalf = _mm256_set1_pd (2.5);
    const __m256d three = _mm256_set1_pd (3.0);

    const __m256d floorD = _mm256_floor_pd (position);
    const __m256d f = _mm256_sub_pd (position, floorD);
    alignas (16) int index[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_and_si128 (_mm256_cvttpd_epi32 (floorD), mask));

    __m128 t0 = _mm_loadu_ps (f0 + index[0]);
    __m128 t1 = _mm_loadu_ps (f1 + index[1]);
    __m128 t2 = _mm_loadu_ps (f2 + index[2]);
    __m128 t3 = _mm_loadu_ps (f3 + index[3]);
    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
    const __m256d y0 = _mm256_cvtps_pd (t0);
    const __m256d y1 = _mm256_cvtps_pd (t1);
    const __m256d y2 = _mm256_cvtps_pd (t2);
    const __m256d y3 = _mm256_cvtps_pd (t3);

    // c1 = 0.5 (y2 − y0); c2 = y0 − 2.5 y1 + 2 y2 − 0.5 y3; c3 = 0.5 (3 (y1 − y2) + y3 − y0)
    const __m256d c1 = _mm256_mul_pd (half, _mm256_sub_pd (y2, y0));
    const __m256d c2 = _mm256_sub_pd (_mm256_add_pd (_mm256_sub_pd (y0, _mm256_mul_pd (twoAndHalf, y1)), _mm256_mul_pd (two, y2)),
                                      _mm256_mul_pd (half, y3));
    const __m256d c3 = _mm256_mul_pd (half, _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (three, _mm256_sub_pd (y1, y2)), y3), y0));
    // (y1 + c1 f) + (f f)(c2 + c3 f)
    return _mm256_add_pd (_mm256_add_pd (y1, _mm256_mul_pd (c1, f)),
                          _mm256_mul_pd (_mm256_mul_pd (f, f), _mm256_add_pd (c2, _mm256_mul_pd (c3, f))));
}

} // namespace nyvel::fm
