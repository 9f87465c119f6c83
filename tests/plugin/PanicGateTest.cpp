#include "plugin/PanicGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 48; // 1 ms

struct GateRun
{
    PanicGate gate;
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);

    GateRun() { gate.sampleRate = kRate; }

    // One block of a constant signal; returns the block's last left sample.
    float block (float level)
    {
        std::fill (left.begin(), left.end(), level);
        std::fill (right.begin(), right.end(), level);
        gate.process (left.data(), right.data(), kBlock);
        return left.back();
    }

    // Blocks of `level` until the gate has stopped muting and, if `fadedIn`, passes the signal
    // whole again; the count, or -1 after `limit` blocks.
    int blocksUntilOpen (float level, int limit, bool fadedIn)
    {
        for (int i = 1; i <= limit; ++i)
        {
            const float last = block (level);
            if (! gate.muting && (! fadedIn || std::abs (last - level) < 1e-6f))
                return i;
        }
        return -1;
    }
};
} // namespace

TEST (PanicGate, LeavesSoundAloneWithoutPanic)
{
    GateRun run;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (run.block (0.5f), 0.5f);
}

TEST (PanicGate, SilencesWithinTenMilliseconds)
{
    GateRun run;
    run.gate.panicRequested = true;
    for (int ms = 0; ms < 10; ++ms)
        run.block (0.5f);
    EXPECT_EQ (run.left.back(), 0.0f);
    EXPECT_EQ (run.right.back(), 0.0f);
    EXPECT_TRUE (run.gate.muting);
}

TEST (PanicGate, NoteOnReopensAtOnceWithAFiveMillisecondFade)
{
    GateRun run;
    run.gate.panicRequested = true;
    for (int ms = 0; ms < 20; ++ms)
        run.block (0.5f);

    run.gate.noteOnSeen = true;
    run.block (1.0f);
    EXPECT_FALSE (run.gate.muting);
    EXPECT_NEAR (run.left.front(), 1.0 / (kRate * 0.005), 1e-6);
    for (int ms = 0; ms < 4; ++ms)
        run.block (1.0f);
    EXPECT_NEAR (run.left.back(), 1.0f, 1e-5f);
}

TEST (PanicGate, ReopensAfterFiftyMillisecondsOfQuiet)
{
    GateRun run;
    run.gate.panicRequested = true;
    for (int ms = 0; ms < 20; ++ms)
        run.block (0.5f); // faded out while the voices still sound

    // Quiet from here: more than 50 ms must pass, counted in whole blocks.
    EXPECT_EQ (run.blocksUntilOpen (0.00005f, 200, false), 51);
}

TEST (PanicGate, SoundDuringTheQuietWaitRestartsIt)
{
    GateRun run;
    run.gate.panicRequested = true;
    for (int ms = 0; ms < 10; ++ms)
        run.block (0.5f);
    for (int ms = 0; ms < 40; ++ms)
        run.block (0.0f);
    run.block (0.01f); // a voice still ringing
    EXPECT_EQ (run.blocksUntilOpen (0.0f, 200, false), 51);
}

TEST (PanicGate, ReopensAfterFiveSecondsEvenIfNeverQuiet)
{
    GateRun run;
    run.gate.panicRequested = true;
    // Opens in the block that passes 5 s (block 5001); the 5 ms fade-in then takes 5 blocks.
    EXPECT_EQ (run.blocksUntilOpen (0.5f, 6000, true), 5000 + 5);
}

TEST (PanicGate, MonoOutputIsGatedToo)
{
    GateRun run;
    run.gate.panicRequested = true;
    for (int ms = 0; ms < 10; ++ms)
    {
        std::fill (run.left.begin(), run.left.end(), 0.5f);
        run.gate.process (run.left.data(), nullptr, kBlock);
    }
    EXPECT_EQ (run.left.back(), 0.0f);
}
