// The chunked table reads (readFrames, fmOpValues) must give the per-sample reads' values
// exactly, for any position: negative, on and just below whole samples, too large for the fast
// path, and not a number at all; with every instruction set this machine runs.
#include "fm/Operator.h"
#include "fm/OperatorWave.h"
#include "banks/WaveBanks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace nyvel::fm;

// Each frame holds 64 samples, and in the table it is followed by kGuardSamples more, so the
// second frame starts at tableSize + kGuardSamples.
constexpr int tableSize = 64;

// Baseline is always tested. The widest set is added only when it differs, so no set runs twice.
std::vector<InstructionSet> runnableSets()
{
    std::vector<InstructionSet> sets { InstructionSet::Baseline };
    if (widestInstructionSet() != InstructionSet::Baseline)
        sets.push_back (widestInstructionSet());
    return sets;
}

// Two guarded frames of an uneven wave, so every neighbour and every frame differs.
std::vector<float> twoFrames()
{
    std::vector<float> table;
    for (int frame = 0; frame < 2; ++frame)
        for (int i = 0; i < tableSize + kGuardSamples; ++i)
            table.push_back (static_cast<float> (std::sin (0.37 * i * (frame + 1)) + 0.1 * (i % 5) - 0.3 * frame));
    return table;
}

std::vector<double> positions()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Signed zero, exact 1 and the double just below it, the table top (63.999, 64.0), negatives,
    // and magnitudes around the 32-bit integer range (5e8, 2e9). Also 1e14 + 0.5, which is still
    // exactly representable, and 5e15, above 2^52, where doubles carry no fraction bits.
    std::vector<double> x { 0.0, -0.0, 0.25, 1.0, std::nextafter (1.0, 0.0), 63.999, 64.0, 100.5, -0.25, -1.0,
                            std::nextafter (-3.0, 0.0), -200.75, 5.0e8, -5.0e8, 2.0e9, -2.0e9, 1.0e14 + 0.5,
                            5.0e15, nan, inf, -inf, 17.125, 33.3 };
    // Values from -90 to 93.3 in steps of 4.7, so fractional offsets land all over the table on
    // both sides of zero.
    for (int i = 0; i < 40; ++i)
        x.push_back (-90.0 + 4.7 * i);
    return x;
}

// Each chunk length from 1 to 16 slides over every start, so each position is read in every lane
// of a chunk. Values are compared with ==, so the two paths must agree exactly.
TEST (OperatorWaveChunks, ReadFramesMatchesReadFrame)
{
    const std::vector<float> table = twoFrames();
    const std::vector<double> x = positions();

    // Every chunk length, starting anywhere in the list.
    for (const InstructionSet set : runnableSets())
    for (int n = 1; n <= 16; ++n)
        for (std::size_t start = 0; start + static_cast<std::size_t> (n) <= x.size(); ++start)
        {
            // Sized for the longest chunk; only the first n entries are written and checked.
            std::array<double, 16> values {};
            readFrames (table.data(), tableSize, x.data() + start, values.data(), n, set);
            for (int j = 0; j < n; ++j)
            {
                const double expected = readFrame (table.data(), tableSize, x[start + static_cast<std::size_t> (j)]);
                ASSERT_EQ (values[static_cast<std::size_t> (j)], expected)
                    << "position " << x[start + static_cast<std::size_t> (j)] << " set " << static_cast<int> (set);
            }
        }
}

TEST (OperatorWaveChunks, OperatorValuesMatchForEveryWarpButDrift)
{
    const std::vector<float> table = twoFrames();
    std::array<double, 16> phase {};
    std::array<double, 16> pm {};
    for (std::size_t j = 0; j < phase.size(); ++j)
    {
        // Phases start at 0.9 and step by 0.061, wrapped into [0, 1): j = 2 gives 1.022, which
        // becomes 0.022. Modulation stays within [-0.9, 0.5].
        phase[j] = std::fmod (0.061 * static_cast<double> (j) + 0.9, 1.0);
        pm[j] = 0.7 * std::sin (1.3 * static_cast<double> (j)) - 0.2;
    }

    // The loop stops below this value, so it covers warp types 0 through 8.
    constexpr int driftWarp = 9;
    for (const InstructionSet set : runnableSets())
    for (int warp = 0; warp < driftWarp; ++warp)
        for (const double amount : { -0.8, 0.0, 0.45 })
            for (const bool after : { false, true })
                for (const bool morph : { false, true })
                {
                    Op op;
                    op.table = table.data();
                    op.tableSize = tableSize;
                    op.frameA = 0;
                    // Matches the layout from twoFrames: the second frame begins after the first
                    // frame's guard samples.
                    op.frameB = tableSize + kGuardSamples;
                    op.morphing = morph;
                    op.morphFraction = 0.3;
                    op.warpType = warp;
                    op.warpAmount = amount;
                    op.pmAfterWarp = after;
                    // Runs after warpAmount is set, so both the chunked and the single reads use
                    // constants prepared for this amount.
                    prepareWarp (op);

                    std::array<double, 16> values {};
                    fmOpValues (op, phase.data(), pm.data(), values.data(), 16, set);
                    for (std::size_t j = 0; j < values.size(); ++j)
                        ASSERT_EQ (values[j], fmOpValue (op, phase[j], pm[j]))
                            << "set " << static_cast<int> (set) << " warp " << warp << " amount " << amount << " after " << after << " morph " << morph;
                }
}

} // namespace
