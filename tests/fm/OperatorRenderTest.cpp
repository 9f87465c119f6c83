// Per-sample rendering: warps and table reads, operator modes, sync, drive, the filter and
// the end-of-note test.
#include "EngineHarness.h"
#include "SignalAnalysis.h"

#include "patch/Catalogue.h"
#include "fm/OperatorWave.h"
#include "banks/WaveBanks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace
{
using namespace nyvel::fm;
using namespace nyvel::fm::test;

constexpr double sr = 48000.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

struct WarpCase
{
    const char* name;
    int type;
    double phase, amount;
    double expected;
    double gain = 1.0;
};

TEST (OperatorWave, WarpsMapThePhase)
{
    Op op;
    op.driftFrom = -1.0;
    op.driftTo = 1.0;
    const WarpCase cases[] = {
        { "Off", 0, 0.3, 0.9, 0.3 },
        { "Skew, first half", 1, 0.3, 0.5, 0.5 * 0.3 / 0.725 },
        { "Skew, second half", 1, 0.9, 0.5, 0.5 + 0.5 * 0.175 / 0.275 },
        { "Skew, negative", 1, 0.2, -1.0, 0.5 + 0.5 * (0.2 - 0.05) / 0.95 },
        { "Arc", 2, 0.25, 1.0, 0.25 - 0.9 / twoPi },
        { "Power, squared", 3, 0.5, 0.4, 0.25 },
        { "Power, root", 3, 0.5, -0.4, std::sqrt (0.5) },
        { "Fold, full", 4, 0.3, 1.0, 0.6 },
        { "Fold, back down", 4, 0.7, -1.0, 0.6 },
        { "Fold, half", 4, 0.3, 0.5, 0.45 },
        { "Fold stays below 1", 4, 0.5, 1.0, 0.999999 },
        { "Sync", 5, 0.3, -1.0, 0.4 },
        { "Reso", 6, 0.3, 0.5, 0.55, 0.7 },
        { "Reso, light", 6, 0.3, 0.1, 0.75, 0.88 },
        { "Width, inside", 7, 0.02, 1.0, 0.4 },
        { "Width, silent part", 7, 0.5, 1.0, 0.0, 0.0 },
        { "Crush, two steps", 8, 0.7, 1.0, 0.5 },
        { "Crush, 11 steps", 8, 0.3, 0.5, 3.0 / 11.0 },
        { "Crush, partly", 8, 0.3, 0.05, 0.3 + (16.0 / 54.0 - 0.3) * 0.4 },
        { "Drift, middle", 9, 0.5, 1.0, 0.5 },
        { "Drift, early", 9, 0.25, 1.0, 0.25 - 0.25 * 0.6875 },
        { "unknown type", 42, 0.3, 1.0, 0.3 },
    };
    for (const WarpCase& c : cases)
    {
        double gain = 1.0;
        EXPECT_NEAR (fmWarp (c.type, c.phase, c.amount, op, gain), c.expected, 1e-12) << c.name;
        EXPECT_NEAR (gain, c.gain, 1e-12) << c.name;
    }
}

TEST (OperatorWave, PreparedWarpConstantsMatchTheDirectOnes)
{
    for (const double amount : { -1.0, -0.37, 0.0, 0.21, 0.5, 1.0 })
    {
        Op prepared;
        prepared.warpAmount = amount;
        prepareWarp (prepared);
        const Op plain; // amount 0: every other amount is computed on the spot
        for (const int type : { 3, 8 })
            for (const double p : { 0.0, 0.123, 0.5, 0.999 })
            {
                double g1 = 1.0, g2 = 1.0;
                EXPECT_EQ (fmWarp (type, p, amount, prepared, g1), fmWarp (type, p, amount, plain, g2))
                    << "type " << type << ", amount " << amount << ", phase " << p;
            }
    }
}

// An operator reading level 0 of a bank, frame 0, as control would set it.
Op tableOp (int bank, int level = 0)
{
    Op op;
    const BankLevel& table = allBanks()[static_cast<std::size_t> (bank)]->levels[static_cast<std::size_t> (level)];
    op.table = table.data.data();
    op.tableSize = table.size;
    return op;
}

TEST (OperatorWave, TableReadsInterpolateAndWrap)
{
    const Op sine = tableOp (0);
    EXPECT_NEAR (fmOpValue (sine, 0.25, 0.0), 1.0, 1e-6);
    EXPECT_NEAR (fmOpValue (sine, 0.1234, 0.0), std::sin (twoPi * 0.1234), 1e-6);
    EXPECT_NEAR (fmOpValue (sine, 0.1, 0.15), 1.0, 1e-6);          // phase modulation adds cycles
    EXPECT_NEAR (fmOpValue (sine, 0.1, -0.35), -1.0, 1e-6);        // and wraps below 0
    EXPECT_NEAR (fmOpValue (sine, 0.25, 1000.0), 1.0, 1e-6);        // or far above 1
    EXPECT_NEAR (fmOpValue (sine, 0.999999999, 0.0), 0.0, 1e-6);   // the top of the cycle
    EXPECT_EQ (fmOpValue (sine, 0.0, std::numeric_limits<double>::quiet_NaN()), fmOpValue (sine, 0.0, 0.0));
    EXPECT_TRUE (std::isfinite (fmOpValue (sine, 0.0, std::numeric_limits<double>::infinity())));

    // The cubic passes through the stored samples.
    const float* x = sine.table + 1;
    for (const int n : { 0, 1, 700, 2047 })
        EXPECT_DOUBLE_EQ (fmOpValue (sine, n / 2048.0, 0.0), x[n]) << n;
}

TEST (OperatorWave, MorphBlendsTheTwoFrames)
{
    Op a = tableOp (5, 4); // "Drawbars" rows 0 and 1
    Op b = a;
    b.frameA = a.tableSize + kGuardSamples;
    Op blend = a;
    blend.frameB = b.frameA;
    blend.morphing = true;
    blend.morphFraction = 0.25;
    for (const double p : { 0.05, 0.3, 0.77 })
        EXPECT_NEAR (fmOpValue (blend, p, 0.0), 0.75 * fmOpValue (a, p, 0.0) + 0.25 * fmOpValue (b, p, 0.0), 1e-12);
}

TEST (OperatorWave, WidthSqueezesTheCycleAndPhaseModulationCanComeAfterTheWarp)
{
    Op op = tableOp (0);
    op.warpType = 7;
    op.warpAmount = 1.0; // the whole sine in the first 5 % of the cycle, then silence
    EXPECT_NEAR (fmOpValue (op, 0.0125, 0.0), 1.0, 1e-6);
    EXPECT_NEAR (fmOpValue (op, 0.0375, 0.0), -1.0, 1e-6);
    for (const double p : { 0.0501, 0.3, 0.99 })
        EXPECT_EQ (fmOpValue (op, p, 0.0), 0.0) << p;

    // Before the warp the modulation moves the squeezed wave; after it, only the read position.
    EXPECT_NEAR (fmOpValue (op, 0.5, 0.5125), 1.0, 1e-6);
    op.pmAfterWarp = true;
    EXPECT_EQ (fmOpValue (op, 0.5, 0.5125), 0.0);
    EXPECT_NEAR (fmOpValue (op, 0.0, 0.25), 1.0, 1e-6);
}

// Operator 0 alone at full level; the default chain is cut.
Patch solo (std::initializer_list<Setting> more = {})
{
    Patch patch = patchWith ({ { "routing.a.m.4", 0 }, { "routing.a.m.9", 0 }, { "routing.a.m.14", 0 },
                               { "ops.0.env.sustain", 1 }, { "ops.1.env.sustain", 1 }, { "ops.1.level", 1 } });
    for (const auto& [path, value] : more)
        EXPECT_TRUE (setPath (patch, path, value)) << path;
    return patch;
}

std::vector<float> held (const Patch& patch, int key, int frames = 32768)
{
    Harness h (patch);
    h.post (noteOn (key, 127));
    h.renderSeconds (0.4);
    return h.record (frames).left;
}

TEST (OperatorRender, RingModeMultipliesByItsModulatorsOrPlaysPlain)
{
    // Without modulators a ring operator is an ordinary one.
    EXPECT_EQ (held (solo ({ { "ops.0.mode", 2 } }), 60, 4096), held (solo(), 60, 4096));

    // Times a modulator three times its frequency: sum and difference, no carrier.
    const auto ring = held (solo ({ { "ops.0.mode", 2 }, { "routing.a.m.4", 1 }, { "ops.1.ratio", 3 } }), 57);
    const PowerSpectrum s (ring, 0, 32768, sr);
    EXPECT_LT (decibels (s.around (220.0) / s.around (440.0)), -60.0);
    EXPECT_NEAR (decibels (s.around (880.0) / s.around (440.0)), 0.0, 0.5);
}

TEST (OperatorRender, AnOperatorOutOfTheMixStillModulates)
{
    // Operator 1 is routed into operator 0 but has no output of its own.
    const auto silentCarrier = held (solo ({ { "routing.a.m.4", 0.45 }, { "ops.0.level", 0 } }), 60, 4096);
    for (const float x : silentCarrier)
        ASSERT_EQ (x, 0.0f);

    const PowerSpectrum plain (held (solo(), 57), 0, 32768, sr);
    const PowerSpectrum modulated (held (solo ({ { "routing.a.m.4", 0.45 } }), 57), 0, 32768, sr);
    EXPECT_LT (decibels (plain.around (440.0) / plain.around (220.0)), -80.0);
    EXPECT_GT (decibels (modulated.around (440.0) / modulated.around (220.0)), -30.0);
}

// The engine run one output sample at a time, so operator state can be read between samples.
class SampleStepper
{
public:
    explicit SampleStepper (const Patch& patch) : h (patch)
    {
        h.post (noteOn (60, 127));
        h.render (1);
    }

    const Voice& voice() { return *h.activeVoices().front(); }
    void step() { h.render (1); }

    Harness h;
};

TEST (OperatorRender, HardSyncRestartsTheSlaveWhereTheMasterWrapped)
{
    // Source numbered above the slave: the restart follows the sample of the wrap.
    {
        SampleStepper s (solo ({ { "ops.0.sync.source", 1 }, { "ops.1.ratio", 0.37 }, { "ops.0.ratio", 1.3 }, { "ops.0.ratioSnap", 0 },
                                 { "ops.1.ratioSnap", 0 } }));
        int restarts = 0;
        for (int n = 0; n < 3000; ++n)
        {
            s.step();
            const Op& slave = s.voice().ops[0];
            const Op& master = s.voice().ops[1];
            if (master.wrapped)
            {
                EXPECT_NEAR (slave.phase, slave.increment * master.wrapFraction, 1e-12);
                ++restarts;
            }
        }
        EXPECT_GT (restarts, 5);
    }

    // Source numbered below: the wrap is seen one sample later, so the slave restarts there
    // and then runs on through that sample.
    {
        SampleStepper s (solo ({ { "ops.1.sync.source", 0 }, { "ops.0.ratio", 0.37 }, { "ops.1.ratio", 1.3 }, { "ops.0.ratioSnap", 0 },
                                 { "ops.1.ratioSnap", 0 } }));
        int restarts = 0;
        for (int n = 0; n < 3000; ++n)
        {
            const bool wrapped = s.voice().ops[0].wrapped;
            const double fraction = s.voice().ops[0].wrapFraction;
            s.step();
            if (wrapped)
            {
                const double inc = s.voice().ops[1].increment;
                EXPECT_NEAR (s.voice().ops[1].phase, inc * fraction + inc, 1e-12);
                ++restarts;
            }
        }
        EXPECT_GT (restarts, 5);
    }
}

TEST (OperatorRender, JumpSoftAndReverseSync)
{
    const auto run = [] (double mode, auto&& check) {
        // 3.24 slave cycles per master cycle: the slave meets the wraps in either half.
        SampleStepper s (solo ({ { "ops.0.sync.source", 1 }, { "ops.0.sync.mode", mode }, { "ops.1.ratio", 0.37 },
                                 { "ops.0.ratio", 1.2 }, { "ops.0.ratioSnap", 0 }, { "ops.1.ratioSnap", 0 } }));
        for (int n = 0; n < 8000; ++n)
        {
            const Op before = s.voice().ops[0];
            s.step();
            check (before, s.voice().ops[0], s.voice().ops[1].wrapped);
        }
    };

    // Jump: half a cycle on from where the slave would have been.
    int jumps = 0;
    run (3, [&] (const Op& before, const Op& after, bool masterWrapped) {
        if (! masterWrapped)
            return;
        EXPECT_NEAR (after.phase, wrapPhase (before.phase + before.increment + 0.5), 1e-12);
        ++jumps;
    });
    EXPECT_GT (jumps, 5);

    // Soft: only a slave in the second half of its cycle restarts.
    int soft = 0, ignored = 0;
    run (1, [&] (const Op& before, const Op& after, bool masterWrapped) {
        if (! masterWrapped)
            return;
        const double would = wrapPhase (before.phase + before.increment);
        if (would >= 0.5)
        {
            EXPECT_LT (after.phase, after.increment);
            ++soft;
        }
        else
        {
            EXPECT_NEAR (after.phase, would, 1e-12);
            ++ignored;
        }
    });
    EXPECT_GT (soft, 2);
    EXPECT_GT (ignored, 2);

    // Reverse: the direction flips at every master wrap; running backwards the slave wraps
    // from 0 to 1 and measures its wrap fraction from the top.
    int flips = 0, backwardWraps = 0;
    run (2, [&] (const Op& before, const Op& after, bool masterWrapped) {
        EXPECT_EQ (after.direction, masterWrapped ? -before.direction : before.direction);
        flips += masterWrapped ? 1 : 0;
        if (after.wrapped && after.direction < 0.0)
        {
            const double below = before.phase - after.increment; // where it crossed 0, in (-inc, 0]
            EXPECT_NEAR (after.phase, below + 1.0 < 1.0 ? below + 1.0 : 0.0, 1e-12);
            EXPECT_NEAR (after.wrapFraction, -below / after.increment, 1e-9);
            ++backwardWraps;
        }
    });
    EXPECT_GT (flips, 5);
    EXPECT_GT (backwardWraps, 5);
}

// Bilinear-transformed responses of the state-variable filter at frequency hz.
double filterPower (int type, double hz, double g, double k)
{
    const std::complex<double> s (0.0, std::tan (std::numbers::pi * hz / sr) / g);
    const auto lowPass = [&] (double damping) { return 1.0 / (s * s + damping * s + 1.0); };
    std::complex<double> h;
    switch (type)
    {
        case 1: h = lowPass (k); break;
        case 2: h = s * lowPass (k); break;
        case 3: h = s * s * lowPass (k); break;
        case 4: h = (s * s + 1.0) * lowPass (k); break;
        default: h = lowPass (k) * lowPass (1.0 + k / 2.0); break;
    }
    return std::norm (h);
}

TEST (OperatorRender, FilterTypesHaveTheirStateVariableResponses)
{
    // A 64-harmonic saw at 110 Hz through each type, harmonic by harmonic against the dry saw.
    const Patch dry = solo ({ { "ops.0.bank", 3 }, { "ops.0.wave", 1 } });
    const PowerSpectrum reference (held (dry, 45), 0, 32768, sr);
    const double g = std::tan (std::numbers::pi * 1000.0 / sr);
    const double k = 2.0 - 1.96 * 0.5;
    for (int type = 1; type <= 5; ++type)
    {
        Patch patch = dry;
        setPath (patch, "filter.type", type);
        setPath (patch, "filter.cutoff", 1000);
        setPath (patch, "filter.reso", 0.5);
        const PowerSpectrum filtered (held (patch, 45), 0, 32768, sr);
        int compared = 0;
        for (int harmonic = 1; harmonic <= 60; ++harmonic)
        {
            const double hz = 110.0 * harmonic;
            const double expected = filterPower (type, hz, g, k);
            if (expected < 1e-5)
                continue;
            const double measured = filtered.around (hz, 3) / reference.around (hz, 3);
            EXPECT_NEAR (decibels (measured), decibels (expected), 0.5) << kFilterTypes[static_cast<std::size_t> (type)] << ", " << hz << " Hz";
            ++compared;
        }
        EXPECT_GT (compared, 5);
    }
}

TEST (OperatorRender, DriveSaturatesSymmetrically)
{
    const PowerSpectrum clean (held (solo(), 57), 0, 32768, sr);
    for (const double drive : { 0.3, 1.0 })
    {
        const PowerSpectrum driven (held (solo ({ { "filter.drive", drive } }), 57), 0, 32768, sr);

        // Fourier coefficients of (1 - 0.35 d) tanh(G sin θ) / tanh(G), G = 1 + 6 d, for the
        // full-scale sine this operator plays.
        const double gain = 1.0 + 6.0 * drive;
        double first = 0.0, third = 0.0;
        constexpr int steps = 8192;
        for (int n = 0; n < steps; ++n)
        {
            const double theta = twoPi * n / steps;
            const double y = (1.0 - 0.35 * drive) * std::tanh (gain * std::sin (theta)) / std::tanh (gain);
            first += 2.0 * y * std::sin (theta) / steps;
            third += 2.0 * y * std::sin (3.0 * theta) / steps;
        }
        EXPECT_NEAR (decibels (driven.around (220.0) / clean.around (220.0)), decibels (first * first), 0.05) << drive;
        EXPECT_NEAR (decibels (driven.around (660.0) / driven.around (220.0)), decibels (third * third / (first * first)), 0.1) << drive;
        EXPECT_LT (decibels (driven.around (440.0) / driven.around (220.0)), -80.0) << drive; // odd harmonics only
    }
}

TEST (OperatorRender, ReleasedVoiceEndsFiftyMillisecondsAfterFallingSilent)
{
    // The gate holds operator 0's level up; once released the output drops to nothing at once
    // while its envelope is still on a long way down to 0.
    const Patch patch = solo ({ { "ops.0.level", 0 }, { "ops.0.env.release", 5 }, { "matrix.0.source", 9 },
                                { "matrix.0.dest", 11 }, { "matrix.0.op", 0 }, { "matrix.0.depth", 1 } });
    Harness h (patch);
    h.post (noteOn (60));
    h.render (4800);
    h.post (noteOff (60));
    h.render (32); // the level ramp and the one-sample delay have run out
    h.render (static_cast<int> (0.05 * sr) - 64);
    EXPECT_EQ (h.activeVoices().size(), 1u);
    h.render (64);
    EXPECT_EQ (h.activeVoices().size(), 0u);

    // A release toward a level above 0 never counts as finished.
    Patch holding = patch;
    setPath (holding, "ops.0.env.l3", 0.5);
    Harness k (holding);
    k.post (noteOn (60));
    k.render (4800);
    k.post (noteOff (60));
    k.renderSeconds (1.0);
    EXPECT_EQ (k.activeVoices().size(), 1u);

    // Envelopes that have all ended end the voice at once.
    Harness quick (solo ({ { "ops.0.env.release", 0 } }));
    quick.post (noteOn (60));
    quick.render (4800);
    quick.post (noteOff (60));
    quick.render (32);
    EXPECT_EQ (quick.activeVoices().size(), 0u);
}

} // namespace
