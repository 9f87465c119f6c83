/*
 * Tests the spectrum helpers: the seeded Rng, analyse (samples back to sine and cosine
 * amplitudes), renderLevel and renderCycle (amplitudes into a table), the basic shape spectra,
 * anchorMorph and randomSpectrum. Most tests build a seeded spectrum with testSpectrum, sum its
 * harmonics directly through an exact sine table, and compare the code under test against that sum
 * within tight tolerances. Other cases fix the behaviour on bad input: unsupported lengths, bad
 * table shapes, non-finite coefficients and morph positions outside 0 … 1.
 */
#include "banks/Spectrum.h"

#include "support/TestSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{

using nyvel::fm::Spectrum;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

using nyvel::test::testSignal;

// Harmonic k gets a seeded value divided by k, so amplitudes fall like 1/k. The sine and cosine
// parts use seeds one apart. Harmonics above top, and harmonic 0, keep whatever a default Spectrum
// holds.
Spectrum testSpectrum (std::uint32_t seed, int top = nyvel::fm::kMaxHarmonic)
{
    const auto sines = testSignal (nyvel::fm::kMaxHarmonic + 1, seed);
    const auto cosines = testSignal (nyvel::fm::kMaxHarmonic + 1, seed + 1);
    Spectrum s;
    for (int k = 1; k <= top; ++k)
    {
        s.sine[(std::size_t) k] = sines[(std::size_t) k] / k;
        s.cosine[(std::size_t) k] = cosines[(std::size_t) k] / k;
    }
    return s;
}

// Direct synthesis of harmonics 1 ... top at N points, through an exact sine table.
std::vector<double> synthesise (const Spectrum& s, int top, int n)
{
    // Each term reads index k·i mod n from one table of exact sines, so phases never accumulate
    // error. The cosine comes from a quarter-turn offset of n/4 samples, which is exact when n is
    // a multiple of 4, as every size used here is.
    std::vector<double> table ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        table[(std::size_t) i] = std::sin (kTwoPi * i / n);
    const auto sinAt = [&] (long long i) { return table[(std::size_t) (i % n)]; };
    std::vector<double> x ((std::size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 1; k <= top; ++k)
            x[(std::size_t) i] += s.sine[(std::size_t) k] * sinAt ((long long) k * i)
                                  + s.cosine[(std::size_t) k] * sinAt ((long long) k * i + n / 4);
    return x;
}

// draw() must equal each 32-bit output divided by 2^32, a value in [0, 1), compared exactly.
TEST (Rng, FollowsMulberry32)
{
    struct Case
    {
        std::uint32_t seed;
        std::vector<std::uint32_t> outputs;
    };
    const std::vector<Case> cases {
        { 0u, { 0x4434b462u, 0x00159c37u, 0x39285b08u, 0x256d8104u } },
        { 5902798u, { 0x026f8ff6u, 0x6211417cu, 0x9e138abeu, 0xaecf2839u } },
        { 0xffffffffu, { 0xe57bf3d3u, 0x3081a5a4u, 0xb7350390u, 0xf1ade904u } },
    };
    for (const auto& c : cases)
    {
        nyvel::fm::Rng rng (c.seed);
        for (auto expected : c.outputs)
            EXPECT_EQ (rng.draw(), (double) expected / 4294967296.0) << "seed " << c.seed;
    }
}

// A 0.3-amplitude harmonic 700 is added on top, and each of harmonics 1 … kMaxHarmonic must still
// come back within 1e-12.
TEST (Analyse, RecoversEveryHarmonicUpTo512)
{
    // Harmonics above 512 are present in the signal but must not leak into the result.
    const int n = nyvel::fm::kAnalysisSize;
    Spectrum wide = testSpectrum (21);
    const auto cycle = synthesise (wide, nyvel::fm::kMaxHarmonic, n);
    std::vector<double> withExtra = cycle;
    for (int i = 0; i < n; ++i)
        withExtra[(std::size_t) i] += 0.3 * std::sin (kTwoPi * 700.0 * i / n);

    const Spectrum s = nyvel::fm::analyse (withExtra);
    for (int k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
    {
        ASSERT_NEAR (s.sine[(std::size_t) k], wide.sine[(std::size_t) k], 1e-12) << "harmonic " << k;
        ASSERT_NEAR (s.cosine[(std::size_t) k], wide.cosine[(std::size_t) k], 1e-12) << "harmonic " << k;
    }
}

// A cycle of n points only holds harmonics below n/2: n = 4 holds harmonic 1, n = 64 holds 1 … 31,
// and n = 2048 is capped at kMaxHarmonic. Every k must match the source, including those above top
// that the source never set.
TEST (Analyse, ShortCyclesStopBelowTheirNyquistLimit)
{
    for (int n : { 4, 64, 1024, 2048 })
    {
        const int top = n / 2 - 1;
        const Spectrum source = testSpectrum ((std::uint32_t) n, std::min (top, nyvel::fm::kMaxHarmonic));
        const Spectrum s = nyvel::fm::analyse (synthesise (source, std::min (top, nyvel::fm::kMaxHarmonic), n));
        for (int k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
        {
            ASSERT_NEAR (s.sine[(std::size_t) k], source.sine[(std::size_t) k], 1e-12) << "n " << n << " harmonic " << k;
            ASSERT_NEAR (s.cosine[(std::size_t) k], source.cosine[(std::size_t) k], 1e-12) << "n " << n << " harmonic " << k;
        }
    }
}

// Lengths 4 and up in the test above are accepted, but 0, 1, 3 and 1000 must give all-zero sine
// and cosine arrays.
TEST (Analyse, UnsupportedLengthsGiveAnEmptySpectrum)
{
    for (std::size_t n : { 0u, 1u, 3u, 1000u })
    {
        const Spectrum s = nyvel::fm::analyse (std::vector<double> (n, 1.0));
        EXPECT_TRUE (std::all_of (s.sine.begin(), s.sine.end(), [] (double v) { return v == 0.0; })) << n;
        EXPECT_TRUE (std::all_of (s.cosine.begin(), s.cosine.end(), [] (double v) { return v == 0.0; })) << n;
    }
}

// renderLevel writes size + 3 floats: sample i at out[i + 1], a leading guard equal to the last
// sample, and two trailing guards repeating samples 0 and 1. Harmonics are capped at size/2 − 1,
// so {512, 256} renders only harmonics 1 … 127 and {5, 4} only harmonic 1.
TEST (RenderLevel, MatchesDirectSynthesisAtEveryLevelShape)
{
    struct Case
    {
        int harmonics, size;
    };
    const Spectrum source = testSpectrum (5);
    for (const Case c : { Case { 512, 2048 }, Case { 256, 1024 }, Case { 128, 512 }, Case { 64, 256 },
                          Case { 8, 256 }, Case { 1, 256 }, Case { 512, 256 }, Case { 3, 8 }, Case { 5, 4 } })
    {
        const double gain = 0.75;
        // Prefilled with 9 so that any slot left unwritten would fail the comparison.
        std::vector<float> out ((std::size_t) c.size + 3, 9.0f);
        nyvel::fm::renderLevel (source, c.harmonics, c.size, out, gain);

        // Nothing at or above the table's Nyquist limit is rendered.
        const auto expected = synthesise (source, std::min (c.harmonics, c.size / 2 - 1), c.size);
        for (int i = 0; i < c.size; ++i)
            ASSERT_NEAR (out[(std::size_t) i + 1], expected[(std::size_t) i] * gain, 1e-5)
                << c.harmonics << " harmonics in " << c.size << ", sample " << i;
        EXPECT_EQ (out[0], out[(std::size_t) c.size]);
        EXPECT_EQ (out[(std::size_t) c.size + 1], out[1]);
        EXPECT_EQ (out[(std::size_t) c.size + 2], out[2]);
    }
}

// Sizes 0, -8, 6 and 1 are rejected. So is size 8 with only 10 floats, one short of the 11 it
// needs. In every case the buffer must still hold nothing but 9s.
TEST (RenderLevel, RejectsBadShapesWithoutWriting)
{
    struct Case
    {
        int size;
        std::size_t outSize;
    };
    for (const Case c : { Case { 0, 16 }, Case { -8, 16 }, Case { 6, 16 }, Case { 1, 16 }, Case { 8, 10 } })
    {
        std::vector<float> out (c.outSize, 9.0f);
        nyvel::fm::renderLevel (nyvel::fm::specSaw (0), 512, c.size, out, 1.0);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 9.0f; })) << "size " << c.size;
    }
}

// The NaN at sine 3 and the infinity at cosine 5 must contribute nothing, leaving exactly the unit
// sine of specSine().
TEST (RenderLevel, NonFiniteCoefficientsAreSilent)
{
    Spectrum s = nyvel::fm::specSine();
    s.sine[3] = std::nan ("");
    s.cosine[5] = INFINITY;
    std::vector<float> out (256 + 3);
    nyvel::fm::renderLevel (s, 512, 256, out, 1.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out[(std::size_t) i + 1], std::sin (kTwoPi * i / 256), 1e-6);
}

// A two-sample table leaves no harmonic below its limit (2/2 − 1 = 0). Unlike a rejected shape, it
// is written, and all five floats become zero.
TEST (RenderLevel, TwoSampleTablesAreSilent)
{
    std::vector<float> out (5, 9.0f);
    nyvel::fm::renderLevel (nyvel::fm::specSine(), 512, 2, out, 1.0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
}

// The basic shapes, rendered with every harmonic, at points away from their edges.
TEST (BasicSpectra, RenderTheirNamedShapes)
{
    struct Case
    {
        const char* name;
        Spectrum spectrum;
        double t, value, tolerance;
    };
    // The expected values follow from each shape. The saw reaches 0.5 a quarter of the way in. The
    // 0.2 pulse sits at 0.8 inside and -0.2 outside, which keeps its mean at 0.2·0.8 − 0.8·0.2 =
    // 0. Points near edges are avoided and given looser tolerances for the truncated series.
    const std::vector<Case> cases {
        { "sine", nyvel::fm::specSine(), 0.25, 1.0, 1e-9 },
        { "triangle top", nyvel::fm::specTriangle(), 0.25, 1.0, 2e-3 },
        { "triangle bottom", nyvel::fm::specTriangle(), 0.75, -1.0, 2e-3 },
        { "triangle zero", nyvel::fm::specTriangle(), 0.5, 0.0, 1e-9 },
        { "saw rising", nyvel::fm::specSaw (0), 0.25, 0.5, 5e-3 },
        { "saw falling side", nyvel::fm::specSaw (0), 0.75, -0.5, 5e-3 },
        { "square high", nyvel::fm::specSquare (0), 0.25, 1.0, 5e-3 },
        { "square low", nyvel::fm::specSquare (0), 0.75, -1.0, 5e-3 },
        { "pulse inside", nyvel::fm::specPulse (0.2), 0.0, 0.8, 5e-3 },
        { "pulse outside", nyvel::fm::specPulse (0.2), 0.5, -0.2, 5e-3 },
    };
    for (const auto& c : cases)
    {
        const auto cycle = nyvel::fm::renderCycle (c.spectrum, 512, 2048);
        // t is turned into a sample index, for example 0.25 · 2048 = 512.
        EXPECT_NEAR (cycle[(std::size_t) std::lround (c.t * 2048)], c.value, c.tolerance) << c.name;
    }
}

// An asked count of 0, a negative count, or one above 512 gives all 512 harmonics. The square's
// highest harmonic is the top odd one, so asking for 64 gives 63 and 512 gives 511.
TEST (BasicSpectra, HarmonicCountsOfSawAndSquare)
{
    struct Case
    {
        int asked, top;
    };
    const auto highest = [] (const Spectrum& s)
    {
        int top = 0;
        for (int k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
            if (s.sine[(std::size_t) k] != 0.0)
                top = k;
        return top;
    };
    for (const Case c : { Case { 1, 1 }, Case { 2, 2 }, Case { 64, 64 }, Case { 511, 511 }, Case { 0, 512 },
                          Case { 512, 512 }, Case { 600, 512 }, Case { -3, 512 } })
    {
        EXPECT_EQ (highest (nyvel::fm::specSaw (c.asked)), c.top) << "saw " << c.asked;
        EXPECT_EQ (highest (nyvel::fm::specSquare (c.asked)), c.top % 2 == 1 ? c.top : c.top - 1) << "square " << c.asked;
    }

    const Spectrum square = nyvel::fm::specSquare (0);
    for (int k = 2; k <= nyvel::fm::kMaxHarmonic; k += 2)
        ASSERT_EQ (square.sine[(std::size_t) k], 0.0) << k;
}

// With three anchors, positions 0, 0.5 and 1 hit the anchors exactly. Positions below 0 or above 1
// clamp to the ends, and NaN reads as 0.
TEST (AnchorMorph, HitsAnchorsAndEasesBetweenThem)
{
    const std::vector<Spectrum> anchors { testSpectrum (1), testSpectrum (2), testSpectrum (3) };
    const auto same = [] (const Spectrum& a, const Spectrum& b)
    {
        for (std::size_t k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
            if (std::abs (a.sine[k] - b.sine[k]) > 1e-15 || std::abs (a.cosine[k] - b.cosine[k]) > 1e-15)
                return false;
        return true;
    };

    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, 0.0), anchors[0]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, 0.5), anchors[1]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, 1.0), anchors[2]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, 7.0), anchors[2]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, -1.0), anchors[0]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph (anchors, std::nan ("")), anchors[0]));

    // A quarter of the way: halfway between anchors 0 and 1 on the smoothstep.
    const Spectrum quarter = nyvel::fm::anchorMorph (anchors, 0.25);
    // At position 0.25 the local t is 0.5, and the smoothstep 3t² − 2t³ keeps it at 0.5. At
    // position 0.125 the local t is 0.25, which gives 0.1875 − 0.03125 = 0.15625.
    for (std::size_t k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
        ASSERT_NEAR (quarter.sine[k], 0.5 * (anchors[0].sine[k] + anchors[1].sine[k]), 1e-15);
    // One eighth: t = 0.25 eases to 0.15625.
    const Spectrum eighth = nyvel::fm::anchorMorph (anchors, 0.125);
    for (std::size_t k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
        ASSERT_NEAR (eighth.cosine[k], anchors[0].cosine[k] + (anchors[1].cosine[k] - anchors[0].cosine[k]) * 0.15625, 1e-15);

    // A single anchor is returned for any position, and an empty list gives a default Spectrum.
    EXPECT_TRUE (same (nyvel::fm::anchorMorph ({ anchors[1] }, 0.7), anchors[1]));
    EXPECT_TRUE (same (nyvel::fm::anchorMorph ({}, 0.7), Spectrum {}));
}

// The first draw of a fresh Rng(77) fixes the slope, which must lie between 0.15 and 0.6. The
// spectrum must then consume exactly 1025 draws in total, so the next draw matches the reference's
// 1026th.
TEST (RandomSpectrum, UsesExactly1025DrawsAndStaysInItsEnvelope)
{
    nyvel::fm::Rng rng (77);
    nyvel::fm::Rng reference (77);
    const double slope = 0.15 + (0.6 - 0.15) * nyvel::fm::Rng (77).draw();
    const Spectrum s = nyvel::fm::randomSpectrum (rng, 0.15, 0.6);

    for (int i = 0; i < 1025; ++i)
        reference.draw();
    EXPECT_EQ (rng.draw(), reference.draw());

    // Scaling by k^slope undoes the slope, so every harmonic's magnitude must lie in [0.35, 1]
    // times k^-slope. For example, with a slope of 0.6, harmonic 2 lies between about 0.23 and
    // 0.66.
    for (int k = 1; k <= nyvel::fm::kMaxHarmonic; ++k)
    {
        const double magnitude = std::hypot (s.sine[(std::size_t) k], s.cosine[(std::size_t) k]) * std::pow (k, slope);
        ASSERT_GE (magnitude, 0.35 - 1e-12) << k;
        ASSERT_LE (magnitude, 1.0 + 1e-12) << k;
    }
}

} // namespace
