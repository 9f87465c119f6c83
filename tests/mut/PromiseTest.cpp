// One MUTATE click must move the sound the asked way on most sounds, and never return a
// broken one. Measured over a varied set of generated patches.

#include "mut/Candidate.h"
#include "mut/Features.h"
#include "mut/Mutate.h"
#include "mut/Render.h"
#include "mut/Score.h"
#include "MutSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace nyvel::mut
{
namespace
{

using test::setField;

struct Ask
{
    const char* axis;
    int sign;
};

// Names the case in test listings (the default would print the raw bytes of its pointers).
void PrintTo (const Ask& ask, std::ostream* os)
{
    *os << ask.axis << (ask.sign > 0 ? " up" : " down");
}

// Sanitised and Debug builds render many times slower: they check safety for two asks on one
// sound and leave the statistics to the optimised build.
#ifdef NYVEL_MUT_REDUCED_PROMISE_TABLE
constexpr int kPatchCount = 1;
constexpr bool kJudgeStatistics = false;
const auto kAsks = testing::Values (Ask { "bright", 1 }, Ask { "len", -1 });
#else
constexpr int kPatchCount = 30;
constexpr bool kJudgeStatistics = true;
const auto kAsks = testing::Values (Ask { "bright", 1 }, Ask { "bright", -1 }, Ask { "move", 1 }, Ask { "move", -1 },
                                    Ask { "len", 1 }, Ask { "len", -1 }, Ask { "aggr", 1 }, Ask { "aggr", -1 },
                                    Ask { "dirt", 1 }, Ask { "dirt", -1 });
#endif

// The promise: the asked way on at least 75 % of the sounds, with a median move of at least a
// quarter step (the level below which the search itself keeps looking).
constexpr double kRequiredSuccess = 0.75;
constexpr double kRequiredMedianMove = 0.25;
constexpr double kAmount = 0.3; // the AMOUNT knob's default

using NoteFeatures = std::array<Features, Cfg::judgeNotes.size()>;

NoteFeatures measure (const fm::Patch& p)
{
    NoteFeatures out;
    for (std::size_t j = 0; j < out.size(); ++j)
    {
        std::vector<std::vector<float>> sides;
        const auto mids = renderFm ({ p }, Cfg::judgeNotes[j], &sides);
        out[j] = features (mids[0], Cfg::renderRate);
        if (! out[j].invalid)
            stereoFeatures (out[j], mids[0], sides[0], Cfg::renderRate);
    }
    return out;
}

std::vector<fm::Patch> startingShapes()
{
    const auto make = [] (std::initializer_list<std::pair<const char*, double>> fields) {
        fm::Patch p = fm::defaultPatch();
        for (const auto& [path, value] : fields)
            setField (p, path, value);
        return p;
    };
    return {
        fm::defaultPatch(),
        make ({ { "routing.a.m.9", 0.0 }, { "routing.a.m.14", 0.0 }, { "ops.0.env.decay", 1.2 }, { "ops.0.env.sustain", 0.1 },
                { "ops.1.env.decay", 0.3 }, { "ops.1.env.sustain", 0.0 }, { "ops.1.ratio", 3.0 } }),
        make ({ { "ops.0.env.attack", 0.3 }, { "ops.0.env.release", 0.8 }, { "ops.1.env.attack", 0.5 }, { "ops.1.bank", 1 },
                { "routing.a.m.9", 0.0 }, { "character.chorus.mix", 0.4 }, { "matrix.0.source", 1 }, { "matrix.0.dest", 3 },
                { "matrix.0.depth", 0.02 } }),
        make ({ { "routing.a.m.0", 0.3 }, { "routing.a.m.14", 0.0 }, { "ops.1.env.decay", 0.25 }, { "ops.1.env.sustain", 0.3 },
                { "filter.type", 5 }, { "filter.cutoff", 1500 }, { "filter.envAmount", 2.0 } }),
        make ({ { "routing.a.mix.1", 0.6 }, { "routing.a.m.4", 0.0 }, { "ops.1.ratio", 2.0 }, { "ops.3.ratio", 5.0 },
                { "ops.2.bank", 3 }, { "ops.0.env.sustain", 0.9 }, { "lfo2.rate", 4.0 } }),
    };
}

struct Sound
{
    fm::Patch patch;
    NoteFeatures measured;
};

// Varied, deterministic sounds: each starting shape varied by one search candidate from a fixed
// seed, kept when it is plainly usable at every judge note.
const std::vector<Sound>& sounds()
{
    static const std::vector<Sound> kSounds = [] {
        const auto shapes = startingShapes();
        std::vector<Sound> out;
        for (std::uint32_t i = 0; (int) out.size() < kPatchCount && i < 400; ++i)
        {
            std::uint32_t seed = 1000 + i;
            Sound s { makeCandidate (shapes[i % shapes.size()], 0.7, seed, 0.7, false, false), {} };
            s.measured = measure (s.patch);
            if (std::all_of (s.measured.begin(), s.measured.end(), [] (const Features& f) { return safe (&f, nullptr); }))
                out.push_back (std::move (s));
        }
        return out;
    }();
    return kSounds;
}

class Promise : public testing::TestWithParam<Ask>
{
};

TEST_P (Promise, OneClickMovesTheAskedWay)
{
    const Ask ask = GetParam();
    const auto& all = sounds();
    ASSERT_EQ ((int) all.size(), kPatchCount);

    std::vector<double> moves;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        std::uint32_t seed = 9000 + (std::uint32_t) i;
        const auto result = veltrin::mutateDirected (all[i].patch, kAmount, { { ask.axis, ask.sign } }, seed, 1.0, 0.5);
        ASSERT_TRUE (result);
        ASSERT_TRUE (std::all_of (result->values.begin(), result->values.end(), [] (double v) { return std::isfinite (v); }));

        const NoteFeatures after = measure (*result);
        double move = 0.0;
        for (std::size_t j = 0; j < after.size(); ++j)
        {
            EXPECT_TRUE (safe (&after[j], &all[i].measured[j])) << "sound " << i << " at note " << Cfg::judgeNotes[j];
            move += axisProgress (ask.axis, after[j], all[i].measured[j]) / (double) after.size();
        }
        ASSERT_TRUE (std::isfinite (move)) << "sound " << i;
        moves.push_back (move);
    }

    const double success = (double) std::count_if (moves.begin(), moves.end(), [&] (double m) { return m * ask.sign > 0.0; })
                         / (double) moves.size();
    std::sort (moves.begin(), moves.end());
    const double median = moves.size() % 2 == 1 ? moves[moves.size() / 2]
                                                : 0.5 * (moves[moves.size() / 2 - 1] + moves[moves.size() / 2]);
    std::printf ("axis %-6s sign %+d: success %5.1f %%, median move %+.3f over %zu sounds\n", ask.axis, ask.sign,
                 100.0 * success, median, moves.size());
    if (kJudgeStatistics)
    {
        EXPECT_GE (success, kRequiredSuccess);
        EXPECT_GE (median * ask.sign, kRequiredMedianMove);
    }
}

INSTANTIATE_TEST_SUITE_P (
    EveryAxis, Promise, kAsks,
    [] (const testing::TestParamInfo<Ask>& ask) { return std::string (ask.param.axis) + (ask.param.sign > 0 ? "Up" : "Down"); });

} // namespace
} // namespace nyvel::mut
