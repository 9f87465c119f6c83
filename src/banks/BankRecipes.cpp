/*
 * Defines how each wave bank's harmonic content is made: a recipe maps a position x and a wave
 * index w to a Spectrum. bankDefs lists the banks as BankDef entries, each pairing a wave count
 * with a recipe, and def wraps every recipe so x is clamped first. Some recipes write harmonic
 * amplitudes directly. Others describe one time-domain cycle through sampled, which evaluates it
 * at kAnalysisSize points and measures it with analyse. Shared tables (analysis sine, anchors,
 * vowels) are function-local statics built on first use, and random anchors use fixed seeds so
 * every build is identical.
 */
#include "banks/WaveBanks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nyvel::fm
{

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Floor and ceiling for the small finite values of the waveforms (|v| < 2^31). Unlike
// std::floor and std::ceil they compile to plain conversions that vectorise without SSE4.1.
double floorSmall (double v)
{
    // The int cast truncates toward zero, which lands above a negative non-integer, so one is
    // subtracted: -1.5 gives -1, which is above -1.5, so the result is -2.
    const double whole = (double) (int) v;
    return whole > v ? whole - 1.0 : whole;
}

double ceilSmall (double v)
{
    // Truncation lands below a positive non-integer, so one is added: 2.3 gives 2, which is below
    // 2.3, so the result is 3.
    const double whole = (double) (int) v;
    return whole < v ? whole + 1.0 : whole;
}

// Ties round upwards, also for negative values.
double roundHalfUp (double v)
{
    // Examples: 2.5 has c = 3 and is not below 2.5, so it gives 3; -2.5 has c = -2 and is not
    // below -2.5, so it gives -2; 2.4 is below 2.5, so it gives 2.
    const double c = ceilSmall (v);
    return v < c - 0.5 ? c - 1.0 : c;
}

double frac (double v)
{
    // Always in [0, 1), also for negatives: frac(-0.25) is 0.75.
    return v - floorSmall (v);
}

// v in [-1, 1] quantised to the given number of steps.
double quantise (double v, int steps)
{
    // Maps [-1, 1] onto [0, steps], rounds, then maps back. With steps = 3, v = 0 becomes 1.5,
    // rounds to 2 and returns 1/3, so an odd step count has no level at zero.
    return 2.0 * roundHalfUp ((v * 0.5 + 0.5) * steps) / steps - 1.0;
}

double unitClamp (double x)
{
    // A NaN fails x >= 0 and so becomes 0.
    return x >= 0.0 ? std::min (x, 1.0) : 0.0;
}

double pulse (double t, double width)
{
    // +1 for the first `width` of the cycle, -1 for the rest.
    return t < width ? 1.0 : -1.0;
}

// Columns of the drawbar rows: the harmonic each amplitude belongs to.
constexpr std::array<int, 7> kDrawbarHarmonics { 1, 2, 3, 4, 5, 6, 8 };

// One row per wave of the drawbar bank; column j is the amplitude of harmonic
// kDrawbarHarmonics[j].
constexpr std::array<std::array<double, 7>, 16> kDrawbars { {
    { 1, 0, 0, 0, 0, 0, 0 },
    { 1, 0.6, 0, 0, 0, 0, 0 },
    { 1, 0.8, 0.6, 0, 0, 0, 0 },
    { 1, 0, 0.7, 0, 0.5, 0, 0 },
    { 1, 0.7, 0.7, 0.5, 0, 0, 0 },
    { 0.8, 1, 0.5, 0.7, 0, 0.4, 0 },
    { 1, 0.5, 0.8, 0.3, 0.3, 0.5, 0.4 },
    { 1, 1, 1, 0, 0, 0, 0 },
    { 0.6, 1, 0, 0.8, 0, 0, 0.6 },
    { 1, 0.3, 0.3, 0.8, 0.2, 0.2, 0.8 },
    { 1, 0.8, 0.8, 0.8, 0.6, 0.6, 0.6 },
    { 0.5, 0.5, 1, 0.5, 0, 0.8, 0 },
    { 1, 0, 0, 0.9, 0, 0, 0.9 },
    { 0.7, 0.9, 0.4, 0.6, 0.7, 0.3, 0.5 },
    { 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4 },
    { 1, 1, 1, 1, 1, 1, 1 },
} };

// sin(2π·n/N) over one analysis cycle, so harmonics of it are exact table reads.
const std::vector<double>& analysisSine()
{
    // Built once, on the first call; later calls return the same table.
    static const std::vector<double> kSine = []
    {
        std::vector<double> s ((std::size_t) kAnalysisSize);
        for (int n = 0; n < kAnalysisSize; ++n)
            s[(std::size_t) n] = std::sin (kTwoPi * n / kAnalysisSize);
        return s;
    }();
    return kSine;
}

// One sample point of the analysis cycle, as seen by a time-domain waveform.
struct Phase
{
    // n runs over 0 ... kAnalysisSize - 1. sin() wraps n·h with a bit mask, which relies on
    // kAnalysisSize (16384) being a power of two.
    int n = 0;
    double t = 0.0;               // n / N, in [0, 1)
    const double* sine = nullptr; // the analysis sine table

    // sin(2π·h·t)
    double sin (int h = 1) const { return sine[(n * h) & (kAnalysisSize - 1)]; }
};

// Samples a waveform at t = n/N over one cycle and measures its harmonics. The cycle's mean
// only reaches bin 0 of the transform, which is never read, so it needs no removing.
template <typename Wave>
Spectrum sampled (Wave&& wave)
{
    const double* sine = analysisSine().data();
    std::vector<double> cycle ((std::size_t) kAnalysisSize);
    for (int n = 0; n < kAnalysisSize; ++n)
        cycle[(std::size_t) n] = wave (Phase { n, (double) n / kAnalysisSize, sine });
    return analyse (cycle);
}

using ChipWave = double (*) (const Phase& p);

// Captureless lambdas, so they convert to plain function pointers; chip() clamps w into the table.
constexpr std::array<ChipWave, 16> kChipWaves {
    [] (const Phase& p) { return pulse (p.t, 0.125); },
    [] (const Phase& p) { return pulse (p.t, 0.25); },
    [] (const Phase& p) { return pulse (p.t, 0.5); },
    [] (const Phase& p) { return quantise (1.0 - 4.0 * std::abs (p.t - 0.5), 15); },
    [] (const Phase& p) { return quantise (1.0 - 4.0 * std::abs (p.t - 0.5), 7); },
    [] (const Phase& p) { return quantise (2.0 * p.t - 1.0, 15); },
    [] (const Phase& p) { return quantise (2.0 * p.t - 1.0, 7); },
    [] (const Phase& p) { return quantise (p.sin(), 15); },
    [] (const Phase& p) { return quantise (p.sin(), 3); },
    [] (const Phase& p)
    {
        const double t = p.t;
        // Four levels: 1.0 for t < 0.125, 0.2 up to 0.5, -0.2 up to 0.625, then -1.0.
        return (t < 0.5 ? 0.6 : -0.6) + (frac (2.0 * t) < 0.25 ? 0.4 : -0.4);
    },
    [] (const Phase& p) { return quantise (p.sin() + 0.5 * p.sin (3), 7); },
    [] (const Phase& p) { return pulse (p.t, 0.0625); },
    [] (const Phase& p) { return quantise (2.0 * frac (2.0 * p.t) - 1.0, 7); },
    [] (const Phase& p) { return quantise (2.0 * std::abs (p.sin()) - 1.0, 7); },
    [] (const Phase& p)
    {
        const double t = p.t;
        const double a = t < 0.5 ? 1.0 : 0.5;
        // Three pulses per cycle, at half height in the second half.
        return frac (3.0 * t) < 0.5 ? a : -a;
    },
    [] (const Phase& p) { return quantise (p.sin (2) * p.sin(), 7); },
};

Spectrum vowelSpectrum (double x)
{
    // 'a' appears at both ends so that x = 1 returns to the first vowel, and i + 1 never leaves
    // the table.
    static constexpr std::array<int, 6> kOrder { 0, 1, 2, 3, 4, 0 }; // a e i o u a
    const double a = 5.0 * x;
    // x = 0.5 gives a = 2.5, i = 2 and f = 0.5, halfway between i and o; x = 1 gives a = 5, which
    // clamps to i = 4 with f = 1, fully 'a'.
    const int i = std::clamp ((int) std::floor (a), 0, 4);
    const double f = a - i;
    const auto& from = vowels()[(std::size_t) kOrder[(std::size_t) i]];
    const auto& to = vowels()[(std::size_t) kOrder[(std::size_t) i + 1]];

    std::array<Formant, 3> formants;
    for (std::size_t j = 0; j < formants.size(); ++j)
    {
        const auto& p = from.formants[j];
        const auto& q = to.formants[j];
        formants[j] = { p.centre + (q.centre - p.centre) * f,
                        p.bandwidth + (q.bandwidth - p.bandwidth) * f,
                        p.gain + (q.gain - p.gain) * f };
    }

    Spectrum s;
    for (int k = 1; k <= 100; ++k)
    {
        double sum = 0.0;
        for (const auto& formant : formants)
        {
            // Harmonic k sits at 120·k Hz. d is ±1 half a bandwidth from the centre, where that
            // formant contributes half its gain.
            const double d = (120.0 * k - formant.centre) / (formant.bandwidth * 0.5);
            sum += formant.gain / (d * d + 1.0);
        }
        // Tilted by 1/k^0.35; harmonics above 100 stay zero.
        s.sine[(std::size_t) k] = sum / std::pow ((double) k, 0.35);
    }
    return s;
}

double bowedBody (double f)
{
    const auto peak = [f] (double centre, double width, double gain)
    {
        const double d = (f - centre) / width;
        return gain / (d * d + 1.0);
    };
    // A floor of 0.3 plus four resonances of the same peak shape, in Hz.
    return 0.3 + peak (280.0, 60.0, 1.2) + peak (470.0, 75.0, 0.9) + peak (1150.0, 175.0, 0.7)
           + peak (2700.0, 400.0, 0.5);
}

const std::vector<Spectrum>& morphAnchors()
{
    // A count of 0 means every harmonic for the saw and square, so the morph runs sine, triangle,
    // full saw, full square, then a 0.2-wide pulse.
    static const std::vector<Spectrum> kAnchors { specSine(), specTriangle(), specSaw (0), specSquare (0),
                                                  specPulse (0.2) };
    return kAnchors;
}

const std::vector<Spectrum>& sparseAnchors()
{
    static const std::vector<Spectrum> kAnchors = []
    {
        // The fixed seed makes the anchors the same on every run.
        Rng rng (5902798);
        std::vector<Spectrum> anchors (8);
        for (auto& s : anchors)
        {
            s.sine[1] = 0.6;
            // draw() is in [0, 1), so count is 3 ... 6 and h is 2 ... 31; repeated harmonics add
            // up.
            const int count = 3 + (int) std::floor (4.0 * rng.draw());
            for (int j = 0; j < count; ++j)
            {
                const int h = 2 + (int) std::floor (30.0 * rng.draw());
                s.sine[(std::size_t) h] += 0.3 + 0.7 * rng.draw();
            }
        }
        return anchors;
    }();
    return kAnchors;
}

const std::vector<Spectrum>& organicAnchors()
{
    static const std::vector<Spectrum> kAnchors = []
    {
        // Nine random spectra with slopes from 0.8 to 2.0.
        Rng rng (10921756);
        std::vector<Spectrum> anchors;
        for (int i = 0; i < 9; ++i)
            anchors.push_back (randomSpectrum (rng, 0.8, 2.0));
        return anchors;
    }();
    return kAnchors;
}

Spectrum harmonicSweep (double x)
{
    Spectrum s;
    // The bump's centre moves from harmonic 1 at x = 0 to harmonic 40 at x = 1, and to about 6.3
    // at x = 0.5. The fundamental keeps 0.5 on top of it.
    const double centre = std::pow (40.0, x);
    s.sine[1] = 0.5;
    for (int k = 1; k <= 64; ++k)
    {
        const double d = (k - centre) / 1.4;
        s.sine[(std::size_t) k] += std::exp (-0.5 * d * d);
    }
    return s;
}

Spectrum drawbars (int w)
{
    // w outside the table takes the nearest row.
    const auto& row = kDrawbars[(std::size_t) std::clamp (w, 0, (int) kDrawbars.size() - 1)];
    Spectrum s;
    for (std::size_t j = 0; j < row.size(); ++j)
        s.sine[(std::size_t) kDrawbarHarmonics[j]] = row[j];
    return s;
}

Spectrum formantSweep (double x)
{
    Spectrum s;
    // The formant moves from 180 Hz to 4500 Hz over harmonics spaced 110 Hz apart. Its width is an
    // eighth of its frequency, and the 0.25 floor and 1/k fall are added.
    const double formant = 180.0 * std::pow (25.0, x);
    for (int k = 1; k <= 136; ++k)
    {
        const double d = (110.0 * k - formant) / (0.125 * formant);
        s.sine[(std::size_t) k] = (3.0 / (d * d + 1.0) + 0.25) / k;
    }
    return s;
}

Spectrum reed (double x)
{
    Spectrum s;
    // x = 0 gives slope 1.6 with even harmonics at 0.12; x = 1 gives slope 0.5 with even harmonics
    // at 0.22. Odd harmonics always have full weight.
    const double slope = 1.6 - 1.1 * x;
    const double even = 0.12 + 0.1 * x;
    for (int k = 1; k <= kMaxHarmonic; ++k)
        s.sine[(std::size_t) k] = (k % 2 == 1 ? 1.0 : even) / std::pow ((double) k, slope);
    return s;
}

Spectrum bowed (double x)
{
    Spectrum s;
    const double slope = 1.3 - 0.6 * x;
    // Harmonics spaced 196 Hz apart are weighted by bowedBody, with alternating sign as in
    // specSaw, and the slope falls from 1.3 to 0.7.
    for (int k = 1; k <= 81; ++k)
    {
        const double v = bowedBody (196.0 * k) / std::pow ((double) k, slope);
        s.sine[(std::size_t) k] = k % 2 == 1 ? v : -v;
    }
    return s;
}

Spectrum chip (int w)
{
    return sampled (kChipWaves[(std::size_t) std::clamp (w, 0, (int) kChipWaves.size() - 1)]);
}

Spectrum crush (double x)
{
    // The number of levels per unit falls from 128 at x = 0 to about 2.8 at x = 1.
    const double steps = std::pow (2.0, 7.0 - 5.5 * x);
    return sampled ([steps] (const Phase& p) { return roundHalfUp (p.sin() * steps) / steps; });
}

Spectrum fold (double x)
{
    // Drive rises quadratically from 1 to 10.
    const double drive = 1.0 + 9.0 * x * x;
    return sampled ([drive] (const Phase& p)
    {
        // u is in [0, 4) and the return folds it into a triangle between -1 and 1. At drive 1, u =
        // sin + 1, so the output is the plain sine.
        const double u = 4.0 * frac ((p.sin() * drive + 1.0) * 0.25);
        return u < 2.0 ? u - 1.0 : 3.0 - u;
    });
}

Spectrum syncSweep (double x)
{
    // A saw restarted ratio times per cycle, from 1 (a plain saw) up to 8.
    const double ratio = 1.0 + 7.0 * x;
    return sampled ([ratio] (const Phase& p) { return 2.0 * frac (ratio * p.t) - 1.0; });
}

// The resonance is not a whole harmonic, so it cannot come from the sine table. Each sample
// is cos(A + B) with A the start of its 128-sample block and B its offset in the block,
// both evaluated exactly: a few hundred trig calls per wave and no error build-up.
Spectrum resoSweep (double x)
{
    constexpr int kBlock = 128;
    // ratio rises quadratically from 1 to 16.
    const double ratio = 1.0 + 15.0 * x * x;
    std::array<double, kBlock> offsetCos, offsetSin;
    for (int j = 0; j < kBlock; ++j)
    {
        const double angle = kTwoPi * ratio * j / kAnalysisSize;
        offsetCos[(std::size_t) j] = std::cos (angle);
        offsetSin[(std::size_t) j] = std::sin (angle);
    }

    std::vector<double> cycle ((std::size_t) kAnalysisSize);
    for (int start = 0; start < kAnalysisSize; start += kBlock)
    {
        const double angle = kTwoPi * ratio * start / kAnalysisSize;
        const double c = std::cos (angle), s = std::sin (angle);
        for (int j = 0; j < kBlock; ++j)
        {
            const int n = start + j;
            // cos(A + B) = cos A·cos B − sin A·sin B.
            const double wave = c * offsetCos[(std::size_t) j] - s * offsetSin[(std::size_t) j];
            // Scaled by a ramp falling from 1 at the start of the cycle towards 0 at its end.
            cycle[(std::size_t) n] = wave * (1.0 - (double) n / kAnalysisSize);
        }
    }
    return analyse (cycle);
}

Spectrum rectify (double x)
{
    return sampled ([x] (const Phase& p)
    {
        const double s = p.sin();
        const double half = std::max (s, 0.0);
        // Three stages: up to x = 1/3 the sine blends into its half-wave rectification; up to 2/3
        // that blends into the full-wave |s|; beyond that the full-wave shape is driven (1 ... 7)
        // and clipped to [-1, 1].
        if (x < 1.0 / 3.0)
            return half * 3.0 * x + s * (1.0 - 3.0 * x);
        if (x < 2.0 / 3.0)
        {
            const double m = 3.0 * (x - 1.0 / 3.0);
            return std::abs (s) * m + half * (1.0 - m);
        }
        const double drive = 1.0 + 18.0 * (x - 2.0 / 3.0);
        return std::clamp (2.0 * std::abs (s) * drive - 1.0, -1.0, 1.0);
    });
}

Spectrum noise (int w)
{
    // The seed depends on w, so each wave gets its own reproducible spectrum; the slopes of 0.15
    // ... 0.6 are flatter than the organic anchors'.
    Rng rng ((std::uint32_t) w * 7919u + 721234u);
    return randomSpectrum (rng, 0.15, 0.6);
}

// Positions from outside callers may be anything; every recipe sees one in 0 ... 1.
BankDef def (int waves, Spectrum (*recipe) (double x, int w))
{
    // The lambda captures the function pointer, so each recipe stays a free function.
    return { waves, [recipe] (double x, int w) { return recipe (unitClamp (x), w); } };
}

} // namespace

const std::array<Vowel, 5>& vowels()
{
    // Three formants per vowel, each as centre in Hz, bandwidth in Hz and gain.
    static const std::array<Vowel, 5> kVowels { {
        { 'a', { { { 730, 90, 1.0 }, { 1090, 110, 0.5 }, { 2440, 160, 0.25 } } } },
        { 'e', { { { 530, 70, 1.0 }, { 1840, 100, 0.45 }, { 2480, 150, 0.3 } } } },
        { 'i', { { { 270, 60, 1.0 }, { 2290, 100, 0.35 }, { 3010, 150, 0.3 } } } },
        { 'o', { { { 570, 80, 1.0 }, { 840, 90, 0.6 }, { 2410, 150, 0.15 } } } },
        { 'u', { { { 300, 60, 1.0 }, { 870, 90, 0.4 }, { 2240, 150, 0.1 } } } },
    } };
    return kVowels;
}

const std::vector<BankDef>& bankDefs()
{
    // Recipes that ignore x pick their wave by w. Saw harmonics are 2^(6x) rounded (1, then 8 at x
    // = 0.5, then 64). Square harmonics are 63^x (1 to 63). Pulse width narrows from 0.5 to 0.02.
    static const std::vector<BankDef> kDefs {
        def (1, [] (double, int) { return specSine(); }),
        def (64, [] (double x, int) { return anchorMorph (morphAnchors(), x); }),
        def (48, [] (double x, int) { return harmonicSweep (x); }),
        def (32, [] (double x, int) { return specSaw ((int) roundHalfUp (std::pow (2.0, 6.0 * x))); }),
        def (32, [] (double x, int) { return specSquare ((int) roundHalfUp (std::pow (63.0, x))); }),
        def (16, [] (double, int w) { return drawbars (w); }),
        def (32, [] (double x, int) { return vowelSpectrum (x); }),
        def (48, [] (double x, int) { return formantSweep (x); }),
        def (16, [] (double x, int) { return reed (x); }),
        def (16, [] (double x, int) { return bowed (x); }),
        def (32, [] (double x, int) { return anchorMorph (sparseAnchors(), x); }),
        def (64, [] (double x, int) { return specPulse (0.5 - 0.48 * x); }),
        def (16, [] (double, int w) { return chip (w); }),
        def (32, [] (double x, int) { return crush (x); }),
        def (48, [] (double x, int) { return fold (x); }),
        def (64, [] (double x, int) { return syncSweep (x); }),
        def (48, [] (double x, int) { return resoSweep (x); }),
        def (16, [] (double x, int) { return rectify (x); }),
        def (64, [] (double x, int) { return anchorMorph (organicAnchors(), x); }),
        def (16, [] (double, int w) { return noise (w); }),
    };
    return kDefs;
}

} // namespace nyvel::fm
