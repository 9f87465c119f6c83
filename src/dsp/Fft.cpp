#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace nyvel::dsp
{

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Longest length served from the shared table (the time-domain analysis length).
constexpr int kTableLength = 16384;


// Twiddles of every length up to kTableLength, length L stored contiguously from index L/2.
struct TwiddleTable
{
    std::vector<double> re, im;
};

TwiddleTable makeTwiddleTable()
{
    TwiddleTable t;
    t.re.assign (kTableLength, 0.0);
    t.im.assign (kTableLength, 0.0);
    const int half = kTableLength / 2;
    for (int j = 0; j < half; ++j)
    {
        const double angle = kTwoPi * j / kTableLength;
        t.re[(std::size_t) (half + j)] = std::cos (angle);
        t.im[(std::size_t) (half + j)] = -std::sin (angle);
    }
    // Shorter lengths reuse every step-th entry, so all lengths agree exactly.
    for (int length = 2; length < kTableLength; length *= 2)
    {
        const int step = kTableLength / length;
        for (int j = 0; j < length / 2; ++j)
        {
            t.re[(std::size_t) (length / 2 + j)] = t.re[(std::size_t) (half + j * step)];
            t.im[(std::size_t) (length / 2 + j)] = t.im[(std::size_t) (half + j * step)];
        }
    }
    return t;
}

const TwiddleTable& twiddleTable()
{
    static const TwiddleTable kTable = makeTwiddleTable();
    return kTable;
}

// Every index below kTableLength with all 14 of its bits reversed.
std::vector<std::uint32_t> makeReversalTable()
{
    std::vector<std::uint32_t> table ((std::size_t) kTableLength);
    for (int i = 0; i < kTableLength; ++i)
        table[(std::size_t) i] = (std::uint32_t) bitReversed (i, kTableLength);
    return table;
}

const std::vector<std::uint32_t>& reversalTable()
{
    static const std::vector<std::uint32_t> kTable = makeReversalTable();
    return kTable;
}

void bitReverse (double* re, double* im, int n)
{
    const BitReversal reversed (n);
    for (int i = 1; i < n; ++i)
    {
        const int j = reversed[i];
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }
}

void firstRadix2Pass (double* re, double* im, int n)
{
    for (int i = 0; i < n; i += 2)
    {
        const double ar = re[i], ai = im[i];
        re[i] = ar + re[i + 1];
        im[i] = ai + im[i + 1];
        re[i + 1] = ar - re[i + 1];
        im[i + 1] = ai - im[i + 1];
    }
}

// Spans 2 and 4 at once: every twiddle is 1 or -i·sign.
void firstRadix4Pass (double* re, double* im, int n, double sign)
{
    for (int i = 0; i < n; i += 4)
    {
        const double ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
        const double br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
        const double cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
        const double dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        re[i + 1] = br + sign * di;
        im[i + 1] = bi - sign * dr;
        re[i + 3] = br - sign * di;
        im[i + 3] = bi + sign * dr;
    }
}

// One block of a radix-4 pass: quarters a, b, c, d of q points each. The quarters never
// overlap, which the restrict qualifiers tell the compiler so the loop vectorises.
void radix4Block (double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                  double* __restrict cr, double* __restrict ci, double* __restrict dr, double* __restrict di,
                  const double* __restrict w1re, const double* __restrict w1im,
                  const double* __restrict w2re, const double* __restrict w2im, int q, double sign)
{
    for (int j = 0; j < q; ++j)
    {
        const double w1r = w1re[j], w1i = sign * w1im[j];
        const double w2r = w2re[j], w2i = sign * w2im[j];
        const double w3r = w1r * w2r - w1i * w2i, w3i = w1r * w2i + w1i * w2r;
        const double bwr = br[j] * w2r - bi[j] * w2i, bwi = br[j] * w2i + bi[j] * w2r;
        const double cwr = cr[j] * w1r - ci[j] * w1i, cwi = cr[j] * w1i + ci[j] * w1r;
        const double dwr = dr[j] * w3r - di[j] * w3i, dwi = dr[j] * w3i + di[j] * w3r;
        const double sr = ar[j] + bwr, si = ai[j] + bwi;
        const double tr = ar[j] - bwr, ti = ai[j] - bwi;
        const double ur = cwr + dwr, ui = cwi + dwi;
        const double vr = sign * (cwi - dwi), vi = -sign * (cwr - dwr);
        ar[j] = sr + ur;
        ai[j] = si + ui;
        cr[j] = sr - ur;
        ci[j] = si - ui;
        br[j] = tr + vr;
        bi[j] = ti + vi;
        dr[j] = tr - vr;
        di[j] = ti - vi;
    }
}

// The radix-2 stages of spans S/2 and S merged into one pass over the data: quarter j of
// each block meets the twiddles W^j, W^2j and W^3j of span S.
void radix4Pass (double* re, double* im, int n, int span, double sign)
{
    const int q = span / 4;
    const Twiddles w1 (span);
    const Twiddles w2 (span / 2);
    for (int base = 0; base < n; base += span)
    {
        double* ar = re + base;
        double* ai = im + base;
        radix4Block (ar, ai, ar + q, ai + q, ar + 2 * q, ai + 2 * q, ar + 3 * q, ai + 3 * q,
                     w1.re, w1.im, w2.re, w2.im, q, sign);
    }
}

// Decimation in time, two radix-2 stages per pass; an odd stage count starts with a
// single radix-2 pass. sign is +1 for e^-i, -1 for e^+i.
void transformReversed (double* re, double* im, int n, double sign)
{
    int span = 8;
    if (std::countr_zero ((unsigned) n) % 2 == 1)
    {
        firstRadix2Pass (re, im, n);
    }
    else
    {
        firstRadix4Pass (re, im, n, sign);
        span = 16;
    }
    for (; span <= n; span *= 4)
        radix4Pass (re, im, n, span, sign);
}

double signOf (int direction)
{
    return direction < 0 ? 1.0 : -1.0;
}

} // namespace

bool isSupportedLength (std::size_t n)
{
    return n >= 2 && n <= (std::size_t) 1 << 30 && (n & (n - 1)) == 0;
}

// Below a shorter length the reversed 14-bit index carries its bits at the top, so it
// only needs shifting down.
BitReversal::BitReversal (int length)
{
    if (length <= kTableLength)
    {
        table = reversalTable().data();
        shift = std::countr_zero ((unsigned) kTableLength) - std::countr_zero ((unsigned) std::max (length, 1));
        return;
    }
    own.resize ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        own[(std::size_t) i] = (std::uint32_t) bitReversed (i, length);
    table = own.data();
}

Twiddles::Twiddles (int length)
{
    if (length <= kTableLength)
    {
        const auto& table = twiddleTable();
        re = table.re.data() + length / 2;
        im = table.im.data() + length / 2;
        return;
    }
    ownRe.resize ((std::size_t) length / 2);
    ownIm.resize ((std::size_t) length / 2);
    for (int j = 0; j < length / 2; ++j)
    {
        const double angle = kTwoPi * j / length;
        ownRe[(std::size_t) j] = std::cos (angle);
        ownIm[(std::size_t) j] = -std::sin (angle);
    }
    re = ownRe.data();
    im = ownIm.data();
}

void fft (std::span<double> re, std::span<double> im, int direction)
{
    if (re.size() != im.size() || ! isSupportedLength (re.size()))
        return;
    bitReverse (re.data(), im.data(), (int) re.size());
    transformReversed (re.data(), im.data(), (int) re.size(), signOf (direction));
}

void fftFromReversed (std::span<double> re, std::span<double> im, int direction)
{
    if (re.size() != im.size() || ! isSupportedLength (re.size()))
        return;
    transformReversed (re.data(), im.data(), (int) re.size(), signOf (direction));
}

} // namespace nyvel::dsp
