#pragma once

namespace nyvel::fm
{

// tanh for the voices' drive, within 1e-15 of the library's (absolute), written once for a
// plain double and for the lane groups' vectors (Real a double vector, Bits the long long
// vector of its width). Only +, −, ×, ÷ and bit moves, in one order, so every lane gives the same bits as
// the scalar version: grouped and single voices sound alike to the bit. The library call costs
// tens of cycles per sample and has no vector form. NaN saturates to 1. Vectors go by
// reference: by value, code built without AVX would pass them differently.
template <typename Real, typename Bits>
[[gnu::always_inline]] inline void driveTanh (const Real& x, Real& result) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // ln 2 in two parts, the first with
    constexpr double ln2Lo = 1.90821492927058770002e-10; // trailing zeros so k · ln2Hi is exact
    constexpr double shifter = 0x1.8p52;                  // adding it rounds to a whole number
    constexpr long long shifterBits = 0x4338000000000000LL;

    // Beyond 20, tanh is 1 to the last bit.
    Real a = x < 0.0 ? -x : x;
    a = a < 20.0 ? a : Real {} + 20.0;

    // e^(−2a) = 2^k e^r with |r| ≤ ln 2 / 2.
    const Real y = -2.0 * a;
    const Real shifted = y * log2e + shifter;
    const Real k = shifted - shifter;
    const Real r = (y - k * ln2Hi) - k * ln2Lo;

    // e^r by its Taylor series to r^12 (below 2e-16 of it on that range), in pairs, pairs of
    // pairs and so on: a chain of four steps where one term after another would take twelve.
    const Real r2 = r * r;
    const Real r4 = r2 * r2;
    const Real r8 = r4 * r4;
    const Real q0 = r + 1.0;
    const Real q1 = r * (1.0 / 6.0) + 0.5;
    const Real q2 = r * (1.0 / 120.0) + 1.0 / 24.0;
    const Real q3 = r * (1.0 / 5040.0) + 1.0 / 720.0;
    const Real q4 = r * (1.0 / 362880.0) + 1.0 / 40320.0;
    const Real q5 = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    const Real s0 = q1 * r2 + q0;
    const Real s1 = q3 * r2 + q2;
    const Real s2 = q5 * r2 + q4;
    const Real t0 = s1 * r4 + s0;
    const Real t1 = r4 * (1.0 / 479001600.0) + s2;
    const Real p = t1 * r8 + t0;

    // 2^k from k's bits in the shifted sum; k lies in [−58, 0].
    const Bits exponent = (__builtin_bit_cast (Bits, shifted) - shifterBits + 1023) << 52;
    const Real e = p * __builtin_bit_cast (Real, exponent);

    const Real t = (1.0 - e) / (1.0 + e);
    result = x < 0.0 ? -t : t;
}

} // namespace nyvel::fm
