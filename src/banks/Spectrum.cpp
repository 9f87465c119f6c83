#include "banks/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::fm
{

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Longer cycles are measured as interleaved sub-cycles of this length, each small enough
// to stay in cache; only the lowest 512 harmonics are ever needed.
constexpr int kSubCycle = 1024;


double finiteOrZero (double v)
{
    return std::isfinite (v) ? v : 0.0;
}

// Harmonic count of the saw and square: 1 ... 511 as asked, anything else means all.
int harmonicLimit (int harmonics)
{
    return harmonics >= 1 && harmonics < kMaxHarmonic ? harmonics : kMaxHarmonic;
}

} // namespace

double Rng::draw()
{
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return (double) (t ^ (t >> 14)) / 4294967296.0;
}

// Bin k of an N-point transform is the sum over the D = N/L interleaved sub-cycles
// x[D·m + r] of W_N^(k·r) times bin k of that sub-cycle's L-point transform. Two real
// sub-cycles share one complex transform (one as real part, one as imaginary part).
Spectrum analyse (std::span<const double> samples)
{
    Spectrum s;
    if (! dsp::isSupportedLength (samples.size()))
        return s;

    const int n = (int) samples.size();
    const int length = std::min (n, kSubCycle);
    const int count = n / length;
    const int top = std::min (kMaxHarmonic, n / 2 - 1);
    const dsp::Twiddles w (n);

    std::vector<double> xr ((std::size_t) top + 1, 0.0), xi ((std::size_t) top + 1, 0.0);
    std::vector<double> zr ((std::size_t) length), zi ((std::size_t) length);
    const dsp::BitReversal reversed (length);
    for (int r = 0; r < count; r += 2)
    {
        const bool pair = r + 1 < count;
        for (int m = 0; m < length; ++m)
        {
            const std::size_t at = (std::size_t) count * (std::size_t) m + (std::size_t) r;
            const auto j = (std::size_t) reversed[m];
            zr[j] = samples[at];
            zi[j] = pair ? samples[at + 1] : 0.0;
        }
        dsp::fftFromReversed (zr, zi, -1);

        for (int k = 1; k <= top; ++k)
        {
            const double ar = zr[(std::size_t) k], ai = zi[(std::size_t) k];
            const double br = zr[(std::size_t) (length - k)], bi = -zi[(std::size_t) (length - k)];
            // Sub-cycle r: (Z[k] + conj Z[L-k]) / 2; sub-cycle r + 1: (Z[k] - conj Z[L-k]) / 2i.
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br);
            const std::size_t we = (std::size_t) k * (std::size_t) r;
            xr[(std::size_t) k] += w.re[we] * er - w.im[we] * ei;
            xi[(std::size_t) k] += w.re[we] * ei + w.im[we] * er;
            if (pair)
            {
                const std::size_t wo = we + (std::size_t) k;
                xr[(std::size_t) k] += w.re[wo] * orr - w.im[wo] * oi;
                xi[(std::size_t) k] += w.re[wo] * oi + w.im[wo] * orr;
            }
        }
    }

    for (int k = 1; k <= top; ++k)
    {
        s.cosine[(std::size_t) k] = 2.0 * xr[(std::size_t) k] / n;
        s.sine[(std::size_t) k] = -2.0 * xi[(std::size_t) k] / n;
    }
    return s;
}

// The Hermitian spectrum of a real cycle of N samples is folded into N/2 complex bins whose
// inverse transform holds the even samples in its real part and the odd ones in its imaginary part.
std::vector<double> renderCycle (const Spectrum& spectrum, int harmonics, int size)
{
    if (size < 2 || ! dsp::isSupportedLength ((std::size_t) size))
        return {};

    const int n = size;
    const int m = n / 2;
    const int top = std::min ({ harmonics, m - 1, kMaxHarmonic });

    // Bins 0 ... N/2 of the full spectrum: bin k is (cosine[k] - i·sine[k]) / 2 and bin N - k
    // its conjugate, so bin k + N/2 is the conjugate of bin N/2 - k.
    std::vector<double> binRe ((std::size_t) m + 1, 0.0), binIm ((std::size_t) m + 1, 0.0);
    for (int k = 1; k <= top; ++k)
    {
        binRe[(std::size_t) k] = 0.5 * finiteOrZero (spectrum.cosine[(std::size_t) k]);
        binIm[(std::size_t) k] = -0.5 * finiteOrZero (spectrum.sine[(std::size_t) k]);
    }

    std::vector<double> zr ((std::size_t) m), zi ((std::size_t) m);
    const dsp::Twiddles w (n);
    const dsp::BitReversal reversed (m);
    for (int k = 0; k < m; ++k)
    {
        // Bins k and k + N/2 give the even-sample bin a + b and the odd-sample bin
        // (a - b)·e^(+2πik/N), the conjugate of the stored twiddle.
        const double ar = binRe[(std::size_t) k], ai = binIm[(std::size_t) k];
        const double br = binRe[(std::size_t) (m - k)], bi = -binIm[(std::size_t) (m - k)];
        const double er = ar + br, ei = ai + bi;
        const double dr = ar - br, di = ai - bi;
        const double orr = dr * w.re[k] + di * w.im[k];
        const double oi = di * w.re[k] - dr * w.im[k];
        const auto j = (std::size_t) reversed[k];
        zr[j] = er - oi;
        zi[j] = ei + orr;
    }
    dsp::fftFromReversed (zr, zi, 1);

    std::vector<double> cycle ((std::size_t) n);
    for (int i = 0; i < m; ++i)
    {
        cycle[(std::size_t) (2 * i)] = zr[(std::size_t) i];
        cycle[(std::size_t) (2 * i + 1)] = zi[(std::size_t) i];
    }
    return cycle;
}

void writeCycle (std::span<const double> cycle, double gain, std::span<float> out)
{
    const std::size_t n = cycle.size();
    if (n < 2 || out.size() < n + 3)
        return;
    for (std::size_t i = 0; i < n; ++i)
        out[i + 1] = (float) (cycle[i] * gain);
    out[0] = out[n];
    out[n + 1] = out[1];
    out[n + 2] = out[2];
}

void renderLevel (const Spectrum& spectrum, int harmonics, int size, std::span<float> out, double gain)
{
    if (size < 2 || out.size() < (std::size_t) size + 3)
        return;
    writeCycle (renderCycle (spectrum, harmonics, size), gain, out);
}

Spectrum specSine()
{
    Spectrum s;
    s.sine[1] = 1.0;
    return s;
}

Spectrum specTriangle()
{
    Spectrum s;
    const double a = 8.0 / (std::numbers::pi * std::numbers::pi);
    for (int k = 1; k <= kMaxHarmonic; k += 2)
        s.sine[(std::size_t) k] = (k % 4 == 1 ? a : -a) / ((double) k * k);
    return s;
}

Spectrum specSaw (int harmonics)
{
    Spectrum s;
    const double a = 2.0 / std::numbers::pi;
    const int top = harmonicLimit (harmonics);
    for (int k = 1; k <= top; ++k)
        s.sine[(std::size_t) k] = (k % 2 == 1 ? a : -a) / k;
    return s;
}

Spectrum specSquare (int harmonics)
{
    Spectrum s;
    const int top = harmonicLimit (harmonics);
    for (int k = 1; k <= top; k += 2)
        s.sine[(std::size_t) k] = 4.0 / (std::numbers::pi * k);
    return s;
}

Spectrum specPulse (double width)
{
    Spectrum s;
    for (int k = 1; k <= kMaxHarmonic; ++k)
        s.cosine[(std::size_t) k] = 2.0 * std::sin (std::numbers::pi * k * width) / (std::numbers::pi * k);
    return s;
}

Spectrum anchorMorph (const std::vector<Spectrum>& anchors, double x)
{
    if (anchors.empty())
        return {};
    if (anchors.size() == 1)
        return anchors.front();

    const double clamped = x >= 0.0 ? std::min (x, 1.0) : 0.0;
    const int last = (int) anchors.size() - 1;
    const double p = last * clamped;
    const int i = std::min ((int) std::floor (p), last - 1);
    const double t = p - i;
    const double smooth = t * t * (3.0 - 2.0 * t);

    const auto& a = anchors[(std::size_t) i];
    const auto& b = anchors[(std::size_t) i + 1];
    Spectrum s;
    for (std::size_t k = 1; k <= kMaxHarmonic; ++k)
    {
        s.sine[k] = a.sine[k] + (b.sine[k] - a.sine[k]) * smooth;
        s.cosine[k] = a.cosine[k] + (b.cosine[k] - a.cosine[k]) * smooth;
    }
    return s;
}

Spectrum randomSpectrum (Rng& rng, double lo, double hi)
{
    Spectrum s;
    const double slope = lo + (hi - lo) * rng.draw();
    for (int k = 1; k <= kMaxHarmonic; ++k)
    {
        const double magnitude = (0.35 + 0.65 * rng.draw()) / std::pow ((double) k, slope);
        const double phase = kTwoPi * rng.draw();
        s.sine[(std::size_t) k] = std::cos (phase) * magnitude;
        s.cosine[(std::size_t) k] = std::sin (phase) * magnitude;
    }
    return s;
}

} // namespace nyvel::fm
