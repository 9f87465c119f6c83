/*
 * Holds the 20 bank recipes and the vowel formant table used by the wave banks. Each recipe maps a
 * bank position x and a wave index w to a Spectrum in one of two ways. Some recipes set harmonic
 * amplitudes directly. Others sample one cycle of a waveform at kAnalysisSize points, subtract its
 * mean and pass the cycle to analyse. The analysis sine and the seeded anchor sets are
 * function-local statics, built once on first use, and recipes that index a table clamp x or w so
 * that any input still picks a row.
 */
#include "fm/WaveBanks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace nyvel::fm
{

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Ties round upwards, also for negative values.
double roundHalfUp (double v)
{
    const double c = std::ceil (v);
    // Worked examples: for 2.3, c = 3 and 2.3 < 2.5 holds, so the result is 2. For 2.5 the test
    // fails, giving 3. For -2.5, c = -2 and the test fails, giving -2.
    return v < c - 0.5 ? c - 1.0 : c;
}

double frac (double v)
{
    return v - std::floor (v);
}

// v in [-1, 1] quantised to the given number of steps.
double quantise (double v, int steps)
{
    // Maps v onto 0 ... steps, rounds, and maps back. With steps = 3 the only outputs are -1,
    // -1/3, 1/3 and 1; for example, v = 0 becomes 1.5, rounds to 2, and yields 1/3.
    return 2.0 * roundHalfUp ((v * 0.5 + 0.5) * steps) / steps - 1.0;
}

// Bank positions outside 0 ... 1 (or NaN) are pinned before they pick table rows.
double unitClamp (double x)
{
    // NaN fails the first comparison and so becomes 0.
    return x >= 0.0 ? std::min (x, 1.0) : 0.0;
}

double pulse (double t, double width)
{
    return t < width ? 1.0 : -1.0;
}

// Columns of the drawbar rows: the harmonic each amplitude belongs to.
constexpr std::array<int, 7> kDrawbarHarmonics { 1, 2, 3, 4, 5, 6, 8 };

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
    static const std::vector<double> kSine = []
    {
        std::vector<double> s ((std::size_t) kAnalysisSize);
        for (int n = 0; n < kAnalysisSize; ++n)
            s[(std::size_t) n] = std::sin (kTwoPi * n / kAnalysisSize);
        return s;
    }();
    return kSine;
}

// sin(2π·h·t) at sample n of the analysis cycle.
double sinAt (int n, int h = 1)
{
    // The mask equals n·h modulo kAnalysisSize only when that size is a power of two, which this
    // lookup relies on.
    return analysisSine()[(std::size_t) ((n * h) & (kAnalysisSize - 1))];
}

double phaseAt (int n)
{
    return (double) n / kAnalysisSize;
}

Spectrum analyseCycle (std::vector<double> cycle)
{
    double mean = 0.0;
    for (double v : cycle)
        mean += v;
    // Removing the mean keeps a DC offset out of the analysis. For example, a pulse of width 0.125
    // has a mean of 0.125 − 0.875 = −0.75, which is subtracted from every sample.
    mean /= (double) cycle.size();
    for (double& v : cycle)
        v -= mean;
    return analyse (cycle);
}

// Samples a waveform at t = n/N over one cycle and measures its harmonics.
template <typename Wave>
Spectrum sampled (Wave&& wave)
{
    std::vector<double> cycle ((std::size_t) kAnalysisSize);
    for (int n = 0; n < kAnalysisSize; ++n)
        cycle[(std::size_t) n] = wave (n);
    return analyseCycle (std::move (cycle));
}

using ChipWave = double (*) (int n);

// Each lambda captures nothing, so each converts to a plain function pointer. chip() clamps w, so
// any index reaches one of the 16 waves.
constexpr std::array<ChipWave, 16> kChipWaves {
    [] (int n) { return pulse (phaseAt (n), 0.125); },
    [] (int n) { return pulse (phaseAt (n), 0.25); },
    [] (int n) { return pulse (phaseAt (n), 0.5); },
    [] (int n) { return quantise (1.0 - 4.0 * std::abs (phaseAt (n) - 0.5), 15); },
    [] (int n) { return quantise (1.0 - 4.0 * std::abs (phaseAt (n) - 0.5), 7); },
    [] (int n) { return quantise (2.0 * phaseAt (n) - 1.0, 15); },
    [] (int n) { return quantise (2.0 * phaseAt (n) - 1.0, 7); },
    [] (int n) { return quantise (sinAt (n), 15); },
    [] (int n) { return quantise (sinAt (n), 3); },
    [] (int n)
    {
        const double t = phaseAt (n);
        // Two square waves summed, one at the fundamental (±0.6) and one at twice the fundamental
        // (±0.4, high for the first quarter of each of its cycles), so samples take only the
        // values ±1 and ±0.2. For example, t = 0.2 gives 0.6 − 0.4 = 0.2.
        return (t < 0.5 ? 0.6 : -0.6) + (frac (2.0 * t) < 0.25 ? 0.4 : -0.4);
    },
    [] (int n) { return quantise (sinAt (n) + 0.5 * sinAt (n, 3), 7); },
    [] (int n) { return pulse (phaseAt (n), 0.0625); },
    [] (int n) { return quantise (2.0 * frac (2.0 * phaseAt (n)) - 1.0, 7); },
    [] (int n) { return quantise (2.0 * std::abs (sinAt (n)) - 1.0, 7); },
    [] (int n)
    {
        const double t = phaseAt (n);
        const double a = t < 0.5 ? 1.0 : 0.5;
        return frac (3.0 * t) < 0.5 ? a : -a;
    },
    [] (int n) { return quantise (sinAt (n, 2) * sinAt (n), 7); },
};

Spectrum vowelSpectrum (double x)
{
    // The list ends on a again, so x = 1 gives a = 5, i = 4 and f = 1, landing fully on a. x = 0.3
    // gives a = 1.5, i = 1 and f = 0.5: halfway from e to i.
    static constexpr std::array<int, 6> kOrder { 0, 1, 2, 3, 4, 0 }; // a e i o u a
    const double a = 5.0 * unitClamp (x);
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
    // Harmonic k sits at 120·k Hz. Each formant adds a peak whose value halves at bandwidth/2 from
    // its centre, and the sum is tilted by k^0.35. For example, with vowel a, k = 6 (720 Hz) gives
    // d = −10/45 for the first formant, which contributes about 0.95.
    for (int k = 1; k <= 100; ++k)
    {
        double sum = 0.0;
        for (const auto& formant : formants)
        {
            const double d = (120.0 * k - formant.centre) / (formant.bandwidth * 0.5);
            sum += formant.gain / (d * d + 1.0);
        }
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
    // A floor of 0.3 plus four resonant peaks, evaluated below at each harmonic of 196 Hz.
    return 0.3 + peak (280.0, 60.0, 1.2) + peak (470.0, 75.0, 0.9) + peak (1150.0, 175.0, 0.7)
           + peak (2700.0, 400.0, 0.5);
}

const std::vector<Spectrum>& morphAnchors()
{
    static const std::vector<Spectrum> kAnchors { specSine(), specTriangle(), specSaw (0), specSquare (0),
                                                  specPulse (0.2) };
    return kAnchors;
}

const std::vector<Spectrum>& sparseAnchors()
{
    static const std::vector<Spectrum> kAnchors = []
    {
        // The seed is a constant, so every build of this table starts the generator from the same
        // state.
        Rng rng (5902798);
        std::vector<Spectrum> anchors (8);
        for (auto& s : anchors)
        {
            s.sine[1] = 0.6;
            const int count = 3 + (int) std::floor (4.0 * rng.draw());
            for (int j = 0; j < count; ++j)
            {
                // The same harmonic can be drawn twice; the += then adds both amplitudes together.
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
    // The bump's centre moves from harmonic 1 at x = 0 to harmonic 40 at x = 1 (x = 0.5 gives
    // about 6.3). It has a Gaussian width of 1.4 harmonics, and the fundamental keeps an extra
    // 0.5.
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
    // w past the last row repeats row 15, and a negative w uses row 0.
    const auto& row = kDrawbars[(std::size_t) std::clamp (w, 0, (int) kDrawbars.size() - 1)];
    Spectrum s;
    for (std::size_t j = 0; j < row.size(); ++j)
        s.sine[(std::size_t) kDrawbarHarmonics[j]] = row[j];
    return s;
}

Spectrum formantSweep (double x)
{
    Spectrum s;
    // The formant moves from 180 Hz at x = 0 to 4500 Hz at x = 1, with a width of one eighth of
    // its centre. It is laid over 110 Hz harmonics with a 0.25 floor and a 1/k rolloff.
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
    // At x = 0 the rolloff slope is 1.6 and even harmonics are weighted 0.12; at x = 1 the slope
    // is 0.5 and the even weight is 0.22.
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
    for (int k = 1; k <= 81; ++k)
    {
        const double v = bowedBody (196.0 * k) / std::pow ((double) k, slope);
        // Odd harmonics keep the body amplitude and even harmonics have it negated.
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
    // The number of quantisation steps falls from 128 at x = 0 to 2^1.5 ≈ 2.83 at x = 1, so step
    // counts need not be whole numbers.
    const double steps = std::pow (2.0, 7.0 - 5.5 * x);
    return sampled ([steps] (int n) { return roundHalfUp (sinAt (n) * steps) / steps; });
}

Spectrum fold (double x)
{
    const double drive = 1.0 + 9.0 * x * x;
    return sampled ([drive] (int n)
    {
        // Folds drive·sin into a triangle between −1 and 1. With drive 1 the map is the identity
        // on −1 ... 1: sin = 1 gives u = 2 and returns 1, while sin = 0 gives u = 1 and returns 0.
        // Larger drives fold the peaks back.
        const double u = 4.0 * frac ((sinAt (n) * drive + 1.0) * 0.25);
        return u < 2.0 ? u - 1.0 : 3.0 - u;
    });
}

Spectrum syncSweep (double x)
{
    const double ratio = 1.0 + 7.0 * x;
    // A saw at ratio times the fundamental, restarted every cycle. The ratio runs from 1 to 8, and
    // a non-whole ratio leaves a jump at the end of the cycle.
    return sampled ([ratio] (int n) { return 2.0 * frac (ratio * phaseAt (n)) - 1.0; });
}

// The resonance is not a whole harmonic, so it is generated by rotating a phasor one exact
// step per sample instead of calling cos for every sample.
Spectrum resoSweep (double x)
{
    const double ratio = 1.0 + 15.0 * x * x;
    const double stepRe = std::cos (kTwoPi * ratio / kAnalysisSize);
    const double stepIm = std::sin (kTwoPi * ratio / kAnalysisSize);
    std::vector<double> cycle ((std::size_t) kAnalysisSize);
    double re = 1.0, im = 0.0;
    for (int n = 0; n < kAnalysisSize; ++n)
    {
        // The resonance fades linearly from 1 at the start of the cycle towards 0 at its end.
        cycle[(std::size_t) n] = re * (1.0 - phaseAt (n));
        const double nextRe = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = nextRe;
    }
    return analyseCycle (std::move (cycle));
}

Spectrum rectify (double x)
{
    return sampled ([x] (int n)
    {
        const double s = sinAt (n);
        const double half = std::max (s, 0.0);
        // The thirds of x blend in turn: sine to half-wave, then half-wave to full-wave. The last
        // third drives the full-wave signal from 1 up to 7 and clips it. For example, x = 0.5
        // gives m = 0.5, an even mix of full- and half-wave.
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
    // The seed depends on w, so each noise wave differs from the others yet is the same on every
    // build.
    Rng rng ((std::uint32_t) w * 7919u + 721234u);
    return randomSpectrum (rng, 0.15, 0.6);
}

} // namespace

const std::array<Vowel, 5>& vowels()
{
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
    // A recipe's position in this list is its bank number, and generateBank indexes up to
    // kNumBanks − 1, so the list must hold 20 entries. Bank 3's saw runs from 2^0 = 1 harmonic at
    // x = 0 to 64 at x = 1; bank 4's square runs from 1 to 63; bank 11's pulse width narrows from
    // 0.5 to 0.02.
    static const std::vector<BankDef> kDefs {
        { 1, [] (double, int) { return specSine(); } },
        { 64, [] (double x, int) { return anchorMorph (morphAnchors(), x); } },
        { 48, [] (double x, int) { return harmonicSweep (x); } },
        { 32, [] (double x, int) { return specSaw ((int) roundHalfUp (std::pow (2.0, 6.0 * unitClamp (x)))); } },
        { 32, [] (double x, int) { return specSquare ((int) roundHalfUp (std::pow (63.0, unitClamp (x)))); } },
        { 16, [] (double, int w) { return drawbars (w); } },
        { 32, [] (double x, int) { return vowelSpectrum (x); } },
        { 48, [] (double x, int) { return formantSweep (x); } },
        { 16, [] (double x, int) { return reed (x); } },
        { 16, [] (double x, int) { return bowed (x); } },
        { 32, [] (double x, int) { return anchorMorph (sparseAnchors(), x); } },
        { 64, [] (double x, int) { return specPulse (0.5 - 0.48 * x); } },
        { 16, [] (double, int w) { return chip (w); } },
        { 32, [] (double x, int) { return crush (x); } },
        { 48, [] (double x, int) { return fold (x); } },
        { 64, [] (double x, int) { return syncSweep (x); } },
        { 48, [] (double x, int) { return resoSweep (x); } },
        { 16, [] (double x, int) { return rectify (x); } },
        { 64, [] (double x, int) { return anchorMorph (organicAnchors(), x); } },
        { 16, [] (double, int w) { return noise (w); } },
    };
    return kDefs;
}

} // namespace nyvel::fm
