/*
 * Checks the in-place transform on separate real and imaginary vectors against a direct O(N²) sum
 * for power-of-two lengths from 2 to 1024 in both directions, and at a length of 65536 followed by
 * an inverse round trip. It also checks that fft and fftFromReversed leave unsupported shapes
 * untouched, and that fftFromReversed on input pre-permuted with bitReversed gives exactly the
 * bits fft gives on natural order. The inverse is unscaled, so the round trip divides by n before
 * comparing with the input.
 */
#include "dsp/Fft.h"

#include "support/TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

using nyvel::test::testSignal;

// Straight O(N²) transform with exact angles, e^(sign·2πi·k·n/N).
std::complex<double> dftBin (const std::vector<double>& re, const std::vector<double>& im, std::size_t k, int sign)
{
    // Reducing k·j modulo n before converting to double keeps each angle within one turn, so large
    // products stay exact; for example, n = 8, k = 3, j = 5 gives 15 % 8 = 7, an angle of 7/8 of a
    // turn.
    const std::size_t n = re.size();
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        sum += std::complex<double> (re[j], im[j]) * std::polar (1.0, sign * kTwoPi * (double) ((k * j) % n) / (double) n);
    return sum;
}

TEST (Fft, MatchesTheDirectTransformInBothDirections)
{
    for (std::size_t n : { 2u, 4u, 8u, 16u, 32u, 64u, 128u, 512u, 1024u })
    {
        for (int direction : { -1, 1 })
        {
            // The seeds follow n so each length gets its own input, and the imaginary part uses n
            // + 7 so it differs from the real part.
            const auto re0 = testSignal (n, (std::uint32_t) n);
            const auto im0 = testSignal (n, (std::uint32_t) n + 7);
            auto re = re0;
            auto im = im0;
            nyvel::dsp::fft (re, im, direction);
            for (std::size_t k = 0; k < n; ++k)
            {
                // The direction is reduced to its sign, so the reference uses e^(-2πi·k·n/N) for
                // any negative direction and e^(+2πi·k·n/N) otherwise.
                const auto expected = dftBin (re0, im0, k, direction < 0 ? -1 : 1);
                // The tolerance grows with length, 1e-12·n, which is about 1.02e-9 at 1024,
                // because rounding error builds up over more stages.
                ASSERT_NEAR (re[k], expected.real(), 1e-12 * (double) n) << "n " << n << " bin " << k;
                ASSERT_NEAR (im[k], expected.imag(), 1e-12 * (double) n) << "n " << n << " bin " << k;
            }
        }
    }
}

TEST (Fft, LengthsBeyondTheSharedTableStayExact)
{
    const std::size_t n = 65536;
    const auto re0 = testSignal (n, 3);
    const auto im0 = testSignal (n, 4);
    auto re = re0;
    auto im = im0;
    nyvel::dsp::fft (re, im, -1);
    // Only nine bins are checked because each direct bin costs n complex multiplies; they cover
    // both ends and the quarter, half and three-quarter points.
    for (std::size_t k : { 0u, 1u, 3u, 1000u, 16384u, 32767u, 32768u, 49151u, 65535u })
    {
        const auto expected = dftBin (re0, im0, k, -1);
        EXPECT_NEAR (re[k], expected.real(), 1e-9) << "bin " << k;
        EXPECT_NEAR (im[k], expected.imag(), 1e-9) << "bin " << k;
    }

    // The inverse runs on the forward output without scaling, so each value comes back n times the
    // input, and every 97th sample is compared after dividing by n.
    nyvel::dsp::fft (re, im, 1);
    for (std::size_t i = 0; i < n; i += 97)
    {
        ASSERT_NEAR (re[i] / (double) n, re0[i], 1e-13);
        ASSERT_NEAR (im[i] / (double) n, im0[i], 1e-13);
    }
}

TEST (Fft, LeavesUnsupportedLengthsAlone)
{
    struct Case
    {
        std::size_t reSize, imSize;
    };
    // The cases are empty, a single sample, non-powers of two (3 and 12), and mismatched sizes (8
    // against 4), and neither entry point may touch any of them.
    for (const Case c : { Case { 0, 0 }, Case { 1, 1 }, Case { 3, 3 }, Case { 12, 12 }, Case { 8, 4 } })
    {
        auto re = testSignal (c.reSize, 1);
        auto im = testSignal (c.imSize, 2);
        const auto re0 = re;
        const auto im0 = im;
        nyvel::dsp::fft (re, im, -1);
        nyvel::dsp::fftFromReversed (re, im, 1);
        EXPECT_EQ (re, re0) << c.reSize << " x " << c.imSize;
        EXPECT_EQ (im, im0) << c.reSize << " x " << c.imSize;
    }
}

TEST (Fft, ReversedInputGivesTheSameTransform)
{
    const int n = 256;
    const auto re0 = testSignal (n, 11);
    const auto im0 = testSignal (n, 12);
    std::vector<double> re (n), im (n);
    // Element i is scattered to bitReversed(i, n), the order fftFromReversed expects its input in.
    for (int i = 0; i < n; ++i)
    {
        re[(std::size_t) nyvel::dsp::bitReversed (i, n)] = re0[(std::size_t) i];
        im[(std::size_t) nyvel::dsp::bitReversed (i, n)] = im0[(std::size_t) i];
    }
    nyvel::dsp::fftFromReversed (re, im, -1);
    auto reRef = re0;
    auto imRef = im0;
    nyvel::dsp::fft (reRef, imRef, -1);
    // Exact equality holds because, after the permutation, both paths must do the same arithmetic.
    EXPECT_EQ (re, reRef);
    EXPECT_EQ (im, imRef);
}

TEST (Fft, BitReversedIndices)
{
    std::vector<int> order;
    for (int i = 0; i < 8; ++i)
        order.push_back (nyvel::dsp::bitReversed (i, 8));
    // For n = 8 the indices have 3 bits, so 1 = 001 becomes 100 = 4 and 3 = 011 becomes 110 = 6.
    EXPECT_EQ (order, (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));
    EXPECT_EQ (nyvel::dsp::bitReversed (0, 1), 0);
    EXPECT_EQ (nyvel::dsp::bitReversed (1, 2), 1);
    // With n = 2^20 the index has 20 bits, so bit 0 moves to bit 19, and in 14 bits 0b1011
    // reverses to 0b11010000000000.
    EXPECT_EQ (nyvel::dsp::bitReversed (1, 1 << 20), 1 << 19);
    EXPECT_EQ (nyvel::dsp::bitReversed (0b1011, 1 << 14), 0b11010000000000);
}

} // namespace
