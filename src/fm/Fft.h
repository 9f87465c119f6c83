#pragma once

#include <span>
#include <vector>

namespace nyvel::fm
{

// In-place radix-2 transform without scaling; direction < 0 is the forward transform
// (e^-i), anything else the inverse (e^+i). Lengths that are not a power of two of at
// least 2, or that differ between re and im, are left alone.
void fft (std::span<double> re, std::span<double> im, int direction);

// The same transform for input that is already in bit-reversed order, so callers that
// fill the arrays themselves can place each value directly.
void fftFromReversed (std::span<double> re, std::span<double> im, int direction);

// The bit reverse of i + 1 given j, the bit reverse of i, for a power-of-two length n.
inline int nextBitReversed (int j, int n)
{
    int bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1)
        j ^= bit;
    return j ^ bit;
}

// e^(-2πij/length) for j < length/2 (length a power of two of at least 2). Lengths up
// to 16384 share one table built on first use; longer ones compute their own.
class Twiddles
{
public:
    explicit Twiddles (int length);
    Twiddles (const Twiddles&) = delete;
    Twiddles& operator= (const Twiddles&) = delete;

    const double* re = nullptr;
    const double* im = nullptr;

private:
    std::vector<double> ownRe, ownIm;
};

} // namespace nyvel::fm
