// Env::advanceSamples is the operators' per-sample envelope: whatever the stage, the curve or a
// key-up in the middle, it must give exactly what one advance (1, rate) per sample gives.
#include "fm/Envelope.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using nyvel::fm::Env;
using nyvel::fm::EnvField;
using Block = std::array<double, EnvField::count>;

// Every segment length below is in samples at this rate, so 0.001 s is 48 samples and 0.01 s is
// 480.
constexpr double rate = 48000.0;

struct Case
{
    const char* name;
    Block block;
    int releaseAt;   // sample of the key-up; past the end = held throughout
    double strum;
};

// Fixes the levels at l0 0.2, l1 1.0 and l3 0.05 so that every case starts, peaks and ends at
// different, nonzero levels; zero-initialising b keeps every field not named here at 0.
Block settings (double delay, double attack, double hold, double decay, double sustain, double release,
                double attackCurve, double decayCurve, double releaseCurve, bool loop, bool retrigger)
{
    Block b {};
    b[EnvField::delay] = delay;
    b[EnvField::attack] = attack;
    b[EnvField::hold] = hold;
    b[EnvField::decay] = decay;
    b[EnvField::sustain] = sustain;
    b[EnvField::release] = release;
    b[EnvField::l0] = 0.2;
    b[EnvField::l1] = 1.0;
    b[EnvField::l3] = 0.05;
    b[EnvField::attackCurve] = attackCurve;
    b[EnvField::decayCurve] = decayCurve;
    b[EnvField::releaseCurve] = releaseCurve;
    b[EnvField::loop] = loop ? 1.0 : 0.0;
    b[EnvField::retrigger] = retrigger ? 1.0 : 0.0;
    return b;
}

// Runs both envelopes over `total` samples in steps of the given sizes and compares every level.
void expectSameLevels (const Case& c, const std::vector<int>& steps, int total)
{
    Env single;
    Env chunked;
    // Both envelopes get the same reset and start, so any later difference can only come from how
    // they are stepped.
    for (Env* env : { &single, &chunked })
    {
        env->resetTo (c.block.data());
        env->start (c.block.data(), c.strum);
    }

    // 64 is the largest step used below, so one chunk always fits.
    std::vector<double> levels (64);
    int done = 0;
    std::size_t stepIndex = 0;
    while (done < total)
    {
        // The step list repeats through the modulo, and the last chunk is cut so the run ends
        // exactly at total.
        int n = std::min (steps[stepIndex++ % steps.size()], total - done);
        if (done < c.releaseAt && done + n > c.releaseAt)
            n = c.releaseAt - done; // the key-up falls between two chunks, as it does in a voice
        // The key-up is applied before the chunk that begins at releaseAt, so sample releaseAt is
        // the first released sample on both paths.
        if (done == c.releaseAt)
        {
            single.release();
            chunked.release();
        }

        chunked.advanceSamples (levels.data(), n, rate);
        for (int j = 0; j < n; ++j)
        {
            const double expected = single.advance (1.0, rate);
            // Exact equality: the chunked path has to reproduce each single-step result bit for
            // bit, not merely come close.
            ASSERT_EQ (levels[static_cast<std::size_t> (j)], expected) << c.name << " at sample " << done + j;
        }
        // Checking stage and level after every chunk makes sure the chunked envelope resumes from
        // the same state, not just that it happened to give the same samples.
        ASSERT_EQ (chunked.stage, single.stage) << c.name;
        ASSERT_EQ (chunked.level, single.level) << c.name;
        done += n;
    }
}

TEST (EnvelopeSamples, MatchSingleSampleStepsInEveryStage)
{
    // With 3000 samples per run, the first case's key-up at 4000 never arrives, and 1 << 30 in the
    // last case is likewise beyond the end; "one-sample segments" sets every duration to 0.
    const Case cases[] {
        { "curved decay over many resync points", settings (0, 0.001, 0, 0.05, 0.4, 0.02, 0, 4, 4, false, false), 4000, 0 },
        { "negative curves", settings (0, 0.003, 0, 0.01, 0.6, 0.01, -5, -3, -8, false, false), 1500, 0 },
        { "linear segments", settings (0, 0.002, 0, 0.004, 0.5, 0.003, 0, 0, 0, false, false), 700, 0 },
        { "delay and hold", settings (0.002, 0.001, 0.003, 0.002, 0.3, 0.002, 2, 2, 2, false, false), 900, 0 },
        { "strummed start", settings (0, 0.001, 0, 0.002, 0.3, 0.002, 1, 1, 1, false, false), 900, 0.004 },
        { "looping while held", settings (0, 0.0005, 0, 0.0007, 0.5, 0.001, 3, 3, 3, true, false), 1200, 0 },
        { "key-up during the attack", settings (0, 0.02, 0, 0.01, 0.5, 0.005, 2, 4, 4, false, true), 300, 0 },
        { "one-sample segments", settings (0, 0, 0, 0, 0.7, 0, 4, 4, 4, false, false), 5, 0 },
        { "held throughout", settings (0, 0.001, 0, 0.002, 0.8, 0.01, 4, 4, 4, false, false), 1 << 30, 0 },
    };

    for (const Case& c : cases)
    {
        // Steps of 16 match a control-rate block; the uneven list adds single samples and a
        // 64-sample chunk so that segment ends land at many offsets inside a chunk.
        expectSameLevels (c, { 16 }, 3000);
        expectSameLevels (c, { 1, 7, 16, 3, 13, 64 }, 3000);
    }
}

} // namespace
