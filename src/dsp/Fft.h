#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>
#include <span>
#include <vector>

namespace nyvel::dsp
{

// The lengths the transform handles: powers of two from 2 to 2^30.
bool isSupportedLength (std::size_t n);

// In-place radix-2 transform without scaling; direction < 0 is the forward transform
// (e^-i), anything else the inverse (e^+i). Lengths that are not a power of two from 2
// to 2^30, or that differ between re and im, are left alone.
void fft (std::span<double> re, std::span<double> im, int direction);

// The same transform for input that is already in bit-reversed order, so callers that
// fill the arrays themselves can place each value directly.
void fftFromReversed (std::span<double> re, std::span<double> im, int direction);

// Index i (below length, a power of two) with its log2(length) bits reversed. Branch-free,
// so filling a transform in reversed order costs no mispredictions.
inline int bitReversed (int i, int length)
{
    auto v = (std::uint32_t) i;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    // Two shifts, so a length of 1 (no bits) never shifts by the full width.
    return (int) ((v >> (31 - std::countr_zero ((std::uint32_t) length))) >> 1);
}

// bitReversed for every index of one length: lengths up to 16384 read one shared table
// built on first use, longer ones compute their own.
class BitReversal
{
public:
    explicit BitReversal (int length);
    BitReversal (const BitReversal&) = delete;
    BitReversal& operator= (const BitReversal&) = delete;

    int operator[] (int i) const { return (int) (table[i] >> shift); }

private:
    const std::uint32_t* table = nullptr;
    int shift = 0;
    std::vector<std::uint32_t> own;
};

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

} // namespace nyvel::dsp
