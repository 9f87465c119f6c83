// What the engine sounds like, measured from its output: pitch, purity, band limits,
// aliasing, DC, determinism and an allocation-free audio path with everything switched on.
#include "EngineHarness.h"
#include "support/AudioHash.h"
#include "SignalAnalysis.h"

#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

// Sample rate for every harness and spectrum here unless a test passes its own; Nyquist is 24 kHz.
constexpr double sr = 48000.0;
// At 48 kHz this gives bins of 48000 / 32768 ≈ 1.465 Hz over about 0.68 s of audio; heldNote
// records exactly this many samples, so every spectrum starts at index 0.
constexpr std::size_t fftSize = 32768;

double keyHz (int key)
{
    // Equal temperament with key 69 at 440 Hz: key 57 gives 220 Hz, key 96 about 2093 Hz and key
    // 108 about 4186 Hz.
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

// Operator 0 alone, held at full level: the modulation chain of the default patch is cut.
Patch soloOperator (std::initializer_list<Setting> more = {})
{
    // Extra settings are applied after these, so a caller can switch a zeroed route back on, as
    // the "deep PM" case does with routing.a.m.4.
    Patch patch = patchWith ({ { "routing.a.m.4", 0 }, { "routing.a.m.9", 0 }, { "routing.a.m.14", 0 },
                               { "ops.0.env.sustain", 1 } });
    for (const auto& [path, value] : more)
        EXPECT_TRUE (setPath (patch, path, value)) << path;
    return patch;
}

// A held note after its attack and the DC blocker's settling, `fftSize` samples of it.
std::vector<float> heldNote (const Patch& patch, int key, double rate = sr)
{
    Harness h (patch, rate);
    h.post (noteOn (key));
    // The 0.4 s before recording is rendered and thrown away; only the left channel of what
    // follows is kept.
    h.renderSeconds (0.4);
    return h.record (static_cast<int> (fftSize)).left;
}

TEST (Sound, SineOperatorIsAPureToneAtItsKey)
{
    for (const int key : { 45, 69, 93 })
    {
        const PowerSpectrum s (heldNote (soloOperator(), key), 0, fftSize, sr);
        const double f0 = keyHz (key);
        // peakHz interpolates between bins, so a tolerance of 0.05 Hz, about 1/29 of a bin, is
        // reachable.
        EXPECT_NEAR (s.peakHz(), f0, 0.05) << "key " << key;

        double harmonics = 0.0;
        // Harmonics 2 and up, while they stay below Nyquist: for key 93 (1760 Hz) that is k = 2 to
        // 13, because 14 × 1760 = 24640 Hz is above 24 kHz.
        for (int k = 2; k * f0 < sr / 2; ++k)
            harmonics += s.around (k * f0);
        // Six bins on each side cover the window's ±4-bin main lobe, so the whole tone lands in
        // the sum.
        const double fundamental = s.around (f0);
        EXPECT_LT (decibels (harmonics / fundamental), -80.0) << "THD, key " << key;
        // offHarmonic counts everything from 30 Hz up that lies more than six bins from any
        // multiple of f0.
        EXPECT_LT (decibels (s.offHarmonic (f0) / fundamental), -80.0) << "spurious, key " << key;
    }
}

TEST (Sound, KeytrackZeroPinsTheOperatorToKeySixty)
{
    // Ratio 2 without key tracking: 2 × 440 × 2^(-9/12) = 523.25 Hz on every key.
    for (const int key : { 30, 69, 100 })
    {
        const PowerSpectrum s (heldNote (soloOperator ({ { "ops.0.keytrack", 0 }, { "ops.0.ratio", 2 } }), key), 0, fftSize, sr);
        EXPECT_NEAR (s.peakHz(), 523.2511306, 0.05) << "key " << key;
    }
}

// Pairs a label for failure messages with the value written to ops.0.bank.
struct BandLimitCase
{
    const char* name;
    int bank;
};

TEST (Sound, BandLimitedBanksStayBelowNyquistAtTheTopKey)
{
    // Only five harmonics of key 108 fit below 24 kHz (5 × 4186 ≈ 20930 Hz, 6 × 4186 ≈ 25116 Hz),
    // so any table content above them would fold back as off-harmonic power.
    const double f0 = keyHz (108);
    for (const BandLimitCase& c : { BandLimitCase { "Saw Build", 3 }, BandLimitCase { "Square Build", 4 },
                                    BandLimitCase { "Morph", 1 }, BandLimitCase { "PWM", 11 } })
    {
        // Index 0 is character.hq off and index 1 is on; both hold off-harmonic power in dB
        // relative to the fundamental.
        double aliasing[2] {};
        for (int hq = 0; hq < 2; ++hq)
        {
            const Patch patch = soloOperator ({ { "ops.0.bank", static_cast<double> (c.bank) }, { "ops.0.wave", 1 },
                                                { "character.hq", static_cast<double> (hq) } });
            const PowerSpectrum s (heldNote (patch, 108), 0, fftSize, sr);
            aliasing[hq] = decibels (s.offHarmonic (f0) / s.around (f0));
        }
        EXPECT_LT (aliasing[0], -60.0) << c.name;

        // Oversampled, the tables still stop below the output's Nyquist frequency, so the
        // decimator has nothing to fold back.
        EXPECT_LT (aliasing[1], aliasing[0] + 1.0) << c.name;
    }
}

TEST (Sound, OversamplingLowersTheAliasingOfUnlimitedShapes)
{
    // Warps, sync and deep modulation make partials beyond any table's limit.
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
    };
    // Each case is applied on top of soloOperator; "deep PM" restores the routing.a.m.4 route that
    // soloOperator cuts.
    const Case cases[] = {
        { "Crush warp", { { "ops.0.warp.type", 8 }, { "ops.0.warp.amount", 0.5 } } },
        { "Reso warp", { { "ops.0.warp.type", 6 }, { "ops.0.warp.amount", 0.5 } } },
        { "Fold warp", { { "ops.0.warp.type", 4 }, { "ops.0.warp.amount", 1 } } },
        { "deep PM", { { "routing.a.m.4", 1 }, { "routing.index", 2 }, { "ops.1.env.sustain", 1 }, { "ops.1.level", 1 } } },
        { "hard sync", { { "ops.0.sync.source", 1 }, { "ops.1.ratio", 0.75 }, { "ops.0.ratio", 1 } } },
    };
    for (const Case& c : cases)
    {
        double aliasing[2] {};
        for (int hq = 0; hq < 2; ++hq)
        {
            Patch patch = soloOperator (c.settings);
            setPath (patch, "character.hq", hq);
            const PowerSpectrum s (heldNote (patch, 96), 0, fftSize, sr);
            // The hard sync case is measured against 0.75 × key 96 (about 1570 Hz), matching
            // ops.1.ratio; the other cases use key 96 itself.
            const double f0 = c.name == std::string ("hard sync") ? keyHz (96) * 0.75 : keyHz (96);
            // Normalised by total power rather than by the fundamental, so the ratio holds up when
            // a warp or sync moves energy away from the first harmonic.
            aliasing[hq] = decibels (s.offHarmonic (f0) / s.total());
        }
        // Oversampling must cut the off-harmonic share by more than 6 dB, that is to under a
        // quarter of its power without it.
        EXPECT_LT (aliasing[1], aliasing[0] - 6.0) << c.name;
    }
}

TEST (Sound, RingModulationDcIsRemovedByTheBlocker)
{
    // A ring carrier times a modulator at its own frequency is a sine squared: half of it DC.
    const Patch patch = soloOperator ({ { "ops.0.mode", 2 }, { "routing.a.m.4", 1 }, { "ops.1.env.sustain", 1 },
                                        { "ops.1.level", 1 } });
    Harness h (patch);
    h.post (noteOn (57));
    // 0.02 s = 960 samples, recorded straight after the note starts.
    const auto onset = h.record (static_cast<int> (0.02 * sr)).left;
    h.renderSeconds (1.0);
    // After one more second, one full second (48000 samples) is measured.
    const auto settled = h.record (static_cast<int> (sr)).left;

    const auto meanAndRms = [] (const std::vector<float>& x) {
        double sum = 0.0, squares = 0.0;
        for (const float v : x)
        {
            sum += v;
            squares += static_cast<double> (v) * v;
        }
        return std::pair { sum / x.size(), std::sqrt (squares / x.size()) };
    };
    const auto [onsetMean, onsetRms] = meanAndRms (onset);
    // For a steady sine squared the mean is 0.5 and the RMS √(3/8) ≈ 0.61 of the peak, a ratio
    // near 0.82; 0.3 leaves room for the attack.
    EXPECT_GT (onsetMean, 0.3 * onsetRms); // the offset is really there before the blocker acts

    const auto [mean, rms] = meanAndRms (settled);
    EXPECT_GT (rms, 0.05);
    // The remaining offset must be below 0.1 % of the RMS.
    EXPECT_LT (std::abs (mean), 1e-3 * rms);
}

TEST (Sound, LoudestChordStaysWithinTwo)
{
    Patch patch = patchWith ({ { "voice.maxVoices", 40 }, { "character.volume", 2 }, { "routing.a.mix.1", 1 },
                               { "routing.a.mix.2", 1 }, { "routing.a.mix.3", 1 }, { "ops.1.level", 1 },
                               { "ops.2.level", 1 }, { "ops.3.level", 1 } });
    Harness h (patch);
    // One note on each key from 40 to 79 at full velocity, all posted before the first render.
    for (int key = 40; key < 80; ++key)
        h.post (noteOn (key, 127));
    const auto out = h.record (static_cast<int> (0.5 * sr));
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
    // The chord must come near the ceiling (above 1.5) but never pass 2.0 on either channel.
    EXPECT_GT (peak, 1.5f);
    EXPECT_LE (peak, 2.0f);
}

// Notes and controller moves of a short performance, scheduled at their own samples.
Harness::Recording perform (const Patch& patch, int block, double rate = sr)
{
    Harness h (patch, rate);
    const int keys[] = { 48, 55, 64, 72 };
    for (int i = 0; i < 4; ++i)
    {
        // Onsets at 0, 13.4, 27.6 and 42.6 ms with velocities 60, 70, 80 and 90; releases at 150,
        // 171, 192 and 213 ms. The uneven spacing puts events at different offsets inside blocks
        // of each size.
        h.proc().scheduleDirect (noteOn (keys[i], 60 + 10 * i, 0.013 * i + 0.0004 * i * i));
        h.proc().scheduleDirect (noteOff (keys[i], 0.15 + 0.021 * i));
    }
    // 0.3 s at 48 kHz is 14400 samples, rendered in blocks of `block`.
    return h.record (static_cast<int> (0.3 * rate), block);
}

std::uint64_t hashOf (const Harness::Recording& r)
{
    return nyvel::test::audioHash ({ r.left, r.right });
}

TEST (Sound, SamePatchNotesAndBlocksGiveTheSameSamples)
{
    for (const double hq : { 0.0, 1.0 })
    {
        // Runs once with character.hq off and once with it on.
        const Patch patch = everyFeaturePatch (hq);
        const std::uint64_t first = hashOf (perform (patch, 128));

        // A different heap layout for the second engine: nothing may depend on addresses or
        // on memory the engine did not write.
        std::vector<std::unique_ptr<double[]>> clutter;
        // 64 arrays of 13, 110, … 6124 doubles, kept alive while the second performance runs.
        for (int i = 0; i < 64; ++i)
            clutter.push_back (std::make_unique<double[]> (static_cast<std::size_t> (97 * i + 13)));
        EXPECT_EQ (hashOf (perform (patch, 128)), first) << "hq " << hq;
    }
}

TEST (Sound, BlockSizesDoNotChangeTheSound)
{
    const Patch patch = everyFeaturePatch (0.0);
    const auto reference = perform (patch, 128);
    // 37 does not divide the 14400 samples evenly, and 1 renders sample by sample.
    for (const int block : { 1, 37, 100 })
    {
        const auto other = perform (patch, block);
        double worst = 0.0;
        for (std::size_t i = 0; i < reference.left.size(); ++i)
            worst = std::max ({ worst, std::abs (static_cast<double> (reference.left[i]) - other.left[i]),
                                std::abs (static_cast<double> (reference.right[i]) - other.right[i]) });
        // Exact equality: any difference at all caused by block size fails.
        EXPECT_EQ (worst, 0.0) << "block " << block;
    }
}

TEST (Sound, AudioPathDoesNotAllocateWithEveryFeatureOn)
{
    for (const double hq : { 0.0, 1.0 })
    {
        Harness h (everyFeaturePatch (hq));
        // 40 notes on keys 36 + 7i mod 48, spaced 11 ms apart, so the voices are busy before the
        // trap is set.
        for (int i = 0; i < 40; ++i)
            h.proc().scheduleDirect (noteOn (36 + (i * 7) % 48, 100, i * 0.011));
        h.render (128);

        int allocations = 0;
        for (int block = 0; block < 200; ++block)
        {
            Message m;
            // A cycle of seven message kinds; remainders 5 and 6 both start another note.
            switch (block % 7)
            {
                case 0: m = noteOn (40 + block % 40, 30 + block % 90); break;
                case 1: m = noteOff (40 + (block * 3) % 40); break;
                case 2: m.kind = Message::PitchBend; m.value = std::sin (block * 0.1); break;
                case 3: m = sustain (block % 2 == 0); break;
                case 4:
                    m.kind = Message::SetPatch;
                    // The new patch is allocated here, before the trap, and passed to the engine
                    // by move.
                    m.patch = std::make_unique<Patch> (everyFeaturePatch (hq));
                    setPath (*m.patch, "filter.type", 1 + block % 5);
                    setPath (*m.patch, "routing.morph", (block % 10) / 10.0);
                    break;
                default: m = noteOn (30 + block % 60); break;
            }
            h.post (std::move (m));

            // Only allocations during the render below are counted; building and posting the
            // message happen before it.
            nyvel::test::AllocationTrap trap;
            h.render (128);
            allocations += trap.allocations();

            std::unique_ptr<Patch> old;
            // Patches that come back through `retired` are destroyed here, after the render, so
            // repeated SetPatch messages do not pile up.
            while (h.proc().retired.pop (old))
                old.reset();
        }
        EXPECT_EQ (allocations, 0) << "hq " << hq;
        // Voices must still be sounding at the end, so the trap watched a render with work to do.
        EXPECT_GT (h.activeVoices().size(), 0u);
    }
}

} // namespace
