/*
 * Tests the wavetable banks: bank layout and wave counts, one-time construction of allBanks(),
 * clamping of bank indices and recipe positions, level-0 normalisation, guard samples, band
 * limiting across levels, and the expected content of particular banks and of renderWave. Stored
 * cycles are measured with a separate textbook FFT, so the check shares no code with the renderer.
 * Each level keeps `waves` slots of size + 3 floats: one guard before the cycle, the cycle itself,
 * then two guards. Seeded banks are compared by hashing the bits of every float.
 */
#include "banks/WaveBanks.h"

#include "patch/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

namespace
{

using nyvel::fm::Bank;
using nyvel::fm::BankLevel;
using nyvel::fm::Spectrum;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Returns the name's position in kBankNames. An unknown name gives the count of names, one past
// the last index.
int bankIndex (std::string_view name)
{
    const auto& names = nyvel::fm::kBankNames;
    return (int) (std::find (names.begin(), names.end(), name) - names.begin());
}

const Bank& bank (std::string_view name)
{
    return *nyvel::fm::allBanks().at ((std::size_t) bankIndex (name));
}

// Slot w starts at w·(size + 3), and the leading guard is skipped. For example, size 256 and wave
// 2 give offset 2·259 + 1 = 519 and a 256-float span.
std::span<const float> cycleOf (const BankLevel& level, int w)
{
    return { level.data.data() + (std::size_t) w * (std::size_t) (level.size + 3) + 1, (std::size_t) level.size };
}

// Textbook radix-2 transform with exact angles, kept apart from the code under test.
void referenceFft (std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // j is a bit-reversed counter: each step clears the top set bits and sets the next one down,
    // mirroring an ordinary increment.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
        for (std::size_t k = 0; k < len / 2; ++k)
        {
            const auto w = std::polar (1.0, -kTwoPi * (double) k / (double) len);
            for (std::size_t i = 0; i < n; i += len)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
}

// Harmonic k of a stored cycle as (sine, cosine) amplitudes, for k = 0 ... size/2.
struct Harmonics
{
    std::vector<double> sine, cosine;

    double amplitude (int k) const { return std::hypot (sine[(std::size_t) k], cosine[(std::size_t) k]); }
};

// For a real cycle, bin k equals (n/2)(cosine − i·sine). Hence cosine = 2·Re/n and sine = −2·Im/n.
// Bin 0 comes out at twice the mean, but the tests only compare it against zero.
Harmonics measure (std::span<const float> cycle)
{
    const std::size_t n = cycle.size();
    std::vector<std::complex<double>> a (cycle.begin(), cycle.end());
    referenceFft (a);
    Harmonics h;
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        h.cosine.push_back (2.0 * a[k].real() / (double) n);
        h.sine.push_back (-2.0 * a[k].imag() / (double) n);
    }
    return h;
}

// Folds each float's bit pattern into the running value by xor and then multiply, level by level
// in order. The same floats in the same order always give the same hash.
std::uint64_t hashBank (const Bank& b)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& level : b.levels)
        for (float v : level.data)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

// Exact comparison of every coefficient, with no tolerance.
bool sameSpectrum (const Spectrum& a, const Spectrum& b)
{
    return a.sine == b.sine && a.cosine == b.cosine;
}

// Blending towards the last anchor can leave a rounding step behind.
bool nearSpectrum (const Spectrum& a, const Spectrum& b)
{
    // Allows 1e-15 per coefficient, including index 0.
    for (std::size_t k = 0; k < a.sine.size(); ++k)
        if (std::abs (a.sine[k] - b.sine[k]) > 1e-15 || std::abs (a.cosine[k] - b.cosine[k]) > 1e-15)
            return false;
    return true;
}

// The waves per bank, in bank order, must add up to 705 across 20 banks. Level l holds 512 >> l
// harmonics in max(2048 >> l, 256) samples. For example, level 3 holds 64 in 256 and level 9 holds
// 1 in 256. The Sine bank's level 0 is 1·2051 floats.
TEST (WaveBanks, LayoutOfEveryBank)
{
    const std::vector<int> waves { 1, 64, 48, 32, 32, 16, 32, 48, 16, 16, 32, 64, 16, 32, 48, 64, 48, 16, 64, 16 };
    const auto& banks = nyvel::fm::allBanks();
    ASSERT_EQ (banks.size(), 20u);

    int total = 0;
    for (std::size_t i = 0; i < banks.size(); ++i)
    {
        const Bank& b = *banks[i];
        EXPECT_EQ (b.name, nyvel::fm::kBankNames[i]);
        EXPECT_EQ (b.waves, waves[i]) << b.name;
        EXPECT_EQ (nyvel::fm::bankDefs()[i].waves, waves[i]) << b.name;
        total += b.waves;
        for (int l = 0; l < nyvel::fm::kNumLevels; ++l)
        {
            const auto& level = b.levels[(std::size_t) l];
            EXPECT_EQ (level.harmonics, 512 >> l) << b.name;
            EXPECT_EQ (level.size, std::max (2048 >> l, 256)) << b.name;
            EXPECT_EQ (level.data.size(), (std::size_t) b.waves * (std::size_t) (level.size + 3)) << b.name;
        }
    }
    EXPECT_EQ (total, 705);
}

// Both calls must return the same container and the same bank objects, so allBanks() builds only
// on the first call.
TEST (WaveBanks, AllBanksIsBuiltOnce)
{
    const auto& first = nyvel::fm::allBanks();
    const auto& second = nyvel::fm::allBanks();
    EXPECT_EQ (&first, &second);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ (first[i].get(), second[i].get());
}

// -3 clamps to the first bank and 20 to the last.
TEST (WaveBanks, OutOfRangeIndicesAreClamped)
{
    EXPECT_EQ (nyvel::fm::generateBank (-3)->name, "Sine");
    EXPECT_EQ (nyvel::fm::generateBank (20)->name, "Noise");
}

// For every recipe, a position below 0 or NaN must equal position 0 and 1e300 must equal position
// 1, compared exactly.
TEST (WaveBanks, RecipesPinPositionsOutsideTheBank)
{
    for (std::size_t i = 0; i < nyvel::fm::bankDefs().size(); ++i)
    {
        const auto& def = nyvel::fm::bankDefs()[i];
        const int last = def.waves - 1;
        EXPECT_TRUE (sameSpectrum (def.make (-3.0, 0), def.make (0.0, 0))) << nyvel::fm::kBankNames[i];
        EXPECT_TRUE (sameSpectrum (def.make (std::nan (""), 0), def.make (0.0, 0))) << nyvel::fm::kBankNames[i];
        EXPECT_TRUE (sameSpectrum (def.make (1e300, last), def.make (1.0, last))) << nyvel::fm::kBankNames[i];
    }
}

// Every level-0 cycle must be finite and peak at magnitude 1 within 1e-6.
TEST (WaveBanks, LevelZeroOfEveryWavePeaksAtOne)
{
    for (const auto& b : nyvel::fm::allBanks())
        for (int w = 0; w < b->waves; ++w)
        {
            const auto cycle = cycleOf (b->levels[0], w);
            float peak = 0.0f;
            for (float v : cycle)
            {
                ASSERT_TRUE (std::isfinite (v)) << b->name << " wave " << w;
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_NEAR (peak, 1.0f, 1e-6f) << b->name << " wave " << w;
        }
}

// In each slot, slot[0] repeats the last sample, and slot[size + 1] and slot[size + 2] repeat the
// first two.
TEST (WaveBanks, GuardSamplesWrapTheCycle)
{
    for (const auto& b : nyvel::fm::allBanks())
        for (const auto& level : b->levels)
            for (int w = 0; w < b->waves; ++w)
            {
                const float* slot = level.data.data() + (std::size_t) w * (std::size_t) (level.size + 3);
                ASSERT_EQ (slot[0], slot[level.size]) << b->name << " wave " << w << " size " << level.size;
                ASSERT_EQ (slot[level.size + 1], slot[1]) << b->name << " wave " << w << " size " << level.size;
                ASSERT_EQ (slot[level.size + 2], slot[2]) << b->name << " wave " << w << " size " << level.size;
            }
}

// Every level holds exactly level 0's harmonics up to its limit and nothing above it, so
// level 9 is the pure fundamental at level 0's gain.
TEST (WaveBanks, LevelsAreBandLimitedCopiesOfLevelZero)
{
    // Each level's measured harmonics are compared with level 0's. The DC bin and everything above
    // level.harmonics, up to size/2, must be zero.
    for (const auto& b : nyvel::fm::allBanks())
        for (int w = 0; w < b->waves; ++w)
        {
            const Harmonics top = measure (cycleOf (b->levels[0], w));
            for (int l = 1; l < nyvel::fm::kNumLevels; ++l)
            {
                const auto& level = b->levels[(std::size_t) l];
                const Harmonics h = measure (cycleOf (level, w));
                for (int k = 0; k <= level.size / 2; ++k)
                {
                    const bool kept = k >= 1 && k <= level.harmonics;
                    ASSERT_NEAR (h.sine[(std::size_t) k], kept ? top.sine[(std::size_t) k] : 0.0, 1e-6)
                        << b->name << " wave " << w << " level " << l << " harmonic " << k;
                    ASSERT_NEAR (h.cosine[(std::size_t) k], kept ? top.cosine[(std::size_t) k] : 0.0, 1e-6)
                        << b->name << " wave " << w << " level " << l << " harmonic " << k;
                }
            }
        }
}

// The single wave must be sin(2πi/2048) at each of the 2048 samples.
TEST (WaveBanks, SineBankIsOneSine)
{
    const Bank& b = bank ("Sine");
    ASSERT_EQ (b.waves, 1);
    const auto cycle = cycleOf (b.levels[0], 0);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (cycle[(std::size_t) i], std::sin (kTwoPi * i / 2048), 1e-6) << i;
}

// Saw Build wave 0 is the fundamental alone and wave 31 reaches harmonic 64. Square Build's wave
// 31 stops at 63 and keeps only odd harmonics. Each present harmonic has fundamental/k; for
// example, harmonic 3 has a third of it.
TEST (WaveBanks, BuildBanksGrowTheirHarmonics)
{
    struct Case
    {
        const char* bank;
        int wave, highest;
        bool oddOnly;
    };
    for (const Case c : { Case { "Saw Build", 0, 1, false }, Case { "Saw Build", 31, 64, false },
                          Case { "Square Build", 0, 1, true }, Case { "Square Build", 31, 63, true } })
    {
        // The check runs up to k = 1024, the whole of level 0's 2048-sample spectrum, so stray
        // harmonics anywhere fail.
        const Harmonics h = measure (cycleOf (bank (c.bank).levels[0], c.wave));
        const double fundamental = h.amplitude (1);
        ASSERT_GT (fundamental, 0.1) << c.bank;
        for (int k = 1; k <= 1024; ++k)
        {
            const bool present = k <= c.highest && (! c.oddOnly || k % 2 == 1);
            // Saw and square both fall as 1/k.
            const double expected = present ? fundamental / k : 0.0;
            ASSERT_NEAR (h.amplitude (k), expected, 2e-6) << c.bank << " wave " << c.wave << " harmonic " << k;
        }
    }
}

// Each row sets exact sine amplitudes on listed harmonics only. Positions 0 and 0.9 must give the
// same spectrum.
TEST (WaveBanks, DrawbarsFollowTheirRowsAndIgnorePosition)
{
    struct Case
    {
        int row;
        std::vector<std::pair<int, double>> harmonics;
    };
    const std::vector<Case> cases {
        { 0, { { 1, 1.0 } } },
        { 3, { { 1, 1.0 }, { 3, 0.7 }, { 5, 0.5 } } },
        { 8, { { 1, 0.6 }, { 2, 1.0 }, { 4, 0.8 }, { 8, 0.6 } } },
        { 15, { { 1, 1.0 }, { 2, 1.0 }, { 3, 1.0 }, { 4, 1.0 }, { 5, 1.0 }, { 6, 1.0 }, { 8, 1.0 } } },
    };
    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Drawbars")];
    for (const auto& c : cases)
    {
        const Spectrum s = def.make (0.0, c.row);
        EXPECT_TRUE (sameSpectrum (s, def.make (0.9, c.row))) << "row " << c.row;
        Spectrum expected;
        for (const auto& [k, amplitude] : c.harmonics)
            expected.sine[(std::size_t) k] = amplitude;
        EXPECT_TRUE (sameSpectrum (s, expected)) << "row " << c.row;
    }
}

// Position 0 is the sine exactly, and wave 32 at position 0.5 is exactly the saw. The last wave at
// 1 is the 0.2 pulse within rounding.
TEST (WaveBanks, MorphRunsFromSineToPulse)
{
    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Morph")];
    EXPECT_TRUE (sameSpectrum (def.make (0.0, 0), nyvel::fm::specSine()));
    EXPECT_TRUE (nearSpectrum (def.make (1.0, 63), nyvel::fm::specPulse (0.2)));
    EXPECT_TRUE (sameSpectrum (def.make (0.5, 32), nyvel::fm::specSaw (0)));
}

// The first and last waves must be identical, so the cycle of vowels closes.
TEST (WaveBanks, VowelsStartAndEndOnA)
{
    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Vowels")];
    const Spectrum first = def.make (0.0, 0);
    EXPECT_TRUE (sameSpectrum (first, def.make (1.0, 31)));

    // "a" has its first formant at 730 Hz, six harmonics of the 120 Hz voice.
    const auto strongest = std::max_element (first.sine.begin() + 1, first.sine.end()) - first.sine.begin();
    // 730 / 120 ≈ 6.1, so harmonic 6 is nearest the formant and must be the strongest sine.
    EXPECT_EQ (strongest, 6);
    EXPECT_EQ (nyvel::fm::vowels()[0].letter, 'a');
    EXPECT_EQ (nyvel::fm::vowels()[4].letter, 'u');
}

// Time-domain banks: known waveforms come back with the right signs and scale.
TEST (WaveBanks, SampledWaveformsKeepSignAndScale)
{
    struct Case
    {
        const char* bank;
        double x;
        int wave;
        double (*sine) (int k);
    };
    // The expected values are standard Fourier series. The ramp 2t − 1 has sine −2/(πk), and a
    // square that is high for the first half has 4/(πk) on odd k. All cosines must be near 0 for
    // harmonics 1 … 16.
    const std::vector<Case> cases {
        // Sync Sweep at ratio 1 is the rising ramp 2t - 1.
        { "Sync Sweep", 0.0, 0, [] (int k) { return -2.0 / (std::numbers::pi * k); } },
        // Chip row 2 is a square, high for the first half.
        { "Chip", 0.0, 2, [] (int k) { return k % 2 == 1 ? 4.0 / (std::numbers::pi * k) : 0.0; } },
        // Rectify at position 0 is the plain sine.
        { "Rectify", 0.0, 0, [] (int k) { return k == 1 ? 1.0 : 0.0; } },
    };
    for (const auto& c : cases)
    {
        const Spectrum s = nyvel::fm::bankDefs()[(std::size_t) bankIndex (c.bank)].make (c.x, c.wave);
        for (int k = 1; k <= 16; ++k)
        {
            EXPECT_NEAR (s.sine[(std::size_t) k], c.sine (k), 1e-3) << c.bank << " harmonic " << k;
            EXPECT_NEAR (s.cosine[(std::size_t) k], 0.0, 1e-3) << c.bank << " harmonic " << k;
        }
    }
}

// Two separate builds must hash alike, and both must match the shared allBanks() copy.
TEST (WaveBanks, SeededBanksAreReproducible)
{
    for (const char* name : { "Sparse", "Organic", "Noise" })
    {
        const int index = bankIndex (name);
        EXPECT_EQ (hashBank (*nyvel::fm::generateBank (index)), hashBank (*nyvel::fm::generateBank (index))) << name;
        EXPECT_EQ (hashBank (*nyvel::fm::generateBank (index)), hashBank (*nyvel::fm::allBanks()[(std::size_t) index])) << name;
    }
}

// Wave w's spectrum must equal randomSpectrum from an Rng seeded with w·7919 + 721234, at any
// position. Waves 0 and 1 must differ.
TEST (WaveBanks, NoiseWaveDependsOnlyOnItsIndex)
{
    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Noise")];
    for (int w = 0; w < 16; ++w)
    {
        nyvel::fm::Rng rng ((std::uint32_t) (w * 7919 + 721234));
        const Spectrum expected = nyvel::fm::randomSpectrum (rng, 0.15, 0.6);
        EXPECT_TRUE (sameSpectrum (def.make (0.0, w), expected)) << w;
        EXPECT_TRUE (sameSpectrum (def.make (0.77, w), expected)) << w;
    }
    EXPECT_FALSE (sameSpectrum (def.make (0.0, 0), def.make (0.0, 1)));
}

// Nine anchors come from one Rng drawn in sequence. Position 0.5 lands exactly on the middle one
// (index 4 of 0 … 8), and position 1 lands near the last.
TEST (WaveBanks, OrganicAnchorsComeFromOneSeededSequence)
{
    nyvel::fm::Rng rng (10921756);
    std::vector<Spectrum> anchors;
    for (int i = 0; i < 9; ++i)
        anchors.push_back (nyvel::fm::randomSpectrum (rng, 0.8, 2.0));

    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Organic")];
    EXPECT_TRUE (sameSpectrum (def.make (0.0, 0), anchors.front()));
    EXPECT_TRUE (nearSpectrum (def.make (1.0, 63), anchors.back()));
    EXPECT_TRUE (sameSpectrum (def.make (0.5, 32), anchors[4]));
}

// At both ends the fundamental is a 0.6 sine. Between 1 and 6 further partials appear, each a sine
// of at least 0.3 at harmonic 31 or below, with no cosine terms anywhere.
TEST (WaveBanks, SparseAnchorsAreAFewLowPartials)
{
    const auto& def = nyvel::fm::bankDefs()[(std::size_t) bankIndex ("Sparse")];
    for (double x : { 0.0, 1.0 })
    {
        const Spectrum s = def.make (x, 0);
        EXPECT_DOUBLE_EQ (s.sine[1], 0.6) << x;
        int partials = 0;
        for (int k = 2; k <= nyvel::fm::kMaxHarmonic; ++k)
        {
            ASSERT_EQ (s.cosine[(std::size_t) k], 0.0);
            if (s.sine[(std::size_t) k] == 0.0)
                continue;
            ++partials;
            EXPECT_LE (k, 31) << x;
            EXPECT_GE (s.sine[(std::size_t) k], 0.3) << x;
        }
        EXPECT_GE (partials, 1) << x;
        EXPECT_LE (partials, 6) << x;
    }
}

// Wave 0 gets a silent spectrum, wave 1 a quiet partial, wave 2 one that overflows.
TEST (RenderWave, NormalisesAndKeepsSilenceSilent)
{
    // Room for three waves per level, prefilled with 5 so any float left unwritten stands out.
    std::array<BankLevel, nyvel::fm::kNumLevels> levels;
    for (int l = 0; l < nyvel::fm::kNumLevels; ++l)
    {
        levels[(std::size_t) l].harmonics = nyvel::fm::kLevelHarmonics[(std::size_t) l];
        levels[(std::size_t) l].size = nyvel::fm::kLevelSizes[(std::size_t) l];
        levels[(std::size_t) l].data.assign (3 * (std::size_t) (levels[(std::size_t) l].size + 3), 5.0f);
    }

    EXPECT_EQ (nyvel::fm::renderWave (Spectrum {}, levels, 0), 0.0);
    Spectrum huge;
    huge.sine.fill (1e307);
    huge.cosine.fill (1e307);
    EXPECT_EQ (nyvel::fm::renderWave (huge, levels, 2), 0.0);
    Spectrum quiet;
    quiet.sine[2] = 0.25;
    // renderWave returns the gain it applied. A lone 0.25 partial needs 1 / 0.25 = 4 to reach peak
    // 1, while silent and overflowing spectra return 0.
    EXPECT_NEAR (nyvel::fm::renderWave (quiet, levels, 1), 4.0, 1e-12);

    for (const auto& level : levels)
    {
        // Waves 0 and 2 must be zero in every float, guards included.
        for (int w : { 0, 2 })
        {
            const float* slot = level.data.data() + (std::size_t) w * (std::size_t) (level.size + 3);
            EXPECT_TRUE (std::all_of (slot, slot + level.size + 3, [] (float v) { return v == 0.0f; })) << level.size;
        }
        const auto loud = cycleOf (level, 1);
        // The peak is taken by magnitude, so a negative extreme counts too.
        const float peak = std::abs (*std::max_element (loud.begin(), loud.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        // Harmonic 2 survives down to level 8; level 9 keeps only the (absent) fundamental.
        EXPECT_NEAR (peak, level.harmonics >= 2 ? 1.0f : 0.0f, 1e-6f) << level.size << " " << level.harmonics;
    }
}

// Each level has room for a single wave. Wave indices 1 and -1 must return 0 and leave every float
// at 5.
TEST (RenderWave, IgnoresWavesOutsideTheLevels)
{
    std::array<BankLevel, nyvel::fm::kNumLevels> levels;
    for (int l = 0; l < nyvel::fm::kNumLevels; ++l)
    {
        levels[(std::size_t) l].harmonics = nyvel::fm::kLevelHarmonics[(std::size_t) l];
        levels[(std::size_t) l].size = nyvel::fm::kLevelSizes[(std::size_t) l];
        levels[(std::size_t) l].data.assign ((std::size_t) (levels[(std::size_t) l].size + 3), 5.0f);
    }
    EXPECT_EQ (nyvel::fm::renderWave (nyvel::fm::specSine(), levels, 1), 0.0);
    EXPECT_EQ (nyvel::fm::renderWave (nyvel::fm::specSine(), levels, -1), 0.0);
    for (const auto& level : levels)
        EXPECT_TRUE (std::all_of (level.data.begin(), level.data.end(), [] (float v) { return v == 5.0f; }));
}

} // namespace
