#include "GoldenCases.h"
#include "GoldenFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Every case is rendered here; the sanitizer build, about ten times slower, renders every
// NYVEL_GOLDEN_STRIDE-th one instead.
#ifndef NYVEL_GOLDEN_STRIDE
#define NYVEL_GOLDEN_STRIDE 1
#endif

namespace nyvel::veltrin::golden
{
namespace
{

// How far a render may move from its reference: the difference at least 90 dB below the sound.
// Changes to how the engines compute (ordering of sums, vector lanes) stay far below this;
// any change to what they compute lands far above it.
constexpr double kLimitDb = -90.0;

const GoldenSet& references()
{
    static const GoldenSet set = readGoldenSet (NYVEL_GOLDEN_FILE);
    return set;
}

TEST (GoldenRenders, EveryCaseHasAReference)
{
    const GoldenSet& set = references();
    ASSERT_FALSE (set.empty()) << "unreadable: " << NYVEL_GOLDEN_FILE;
    for (const auto& c : goldenCases())
        EXPECT_TRUE (set.contains (c.name)) << c.name;
}

// On the baseline instructions (forced, whatever this machine runs) and on the widest this
// machine runs: each must sound as the references do, and the two exactly alike.
class GoldenRendersOn : public ::testing::TestWithParam<fm::InstructionSet>
{
};

TEST_P (GoldenRendersOn, EveryCaseSoundsAsItsReference)
{
    const GoldenSet& set = references();
    ASSERT_FALSE (set.empty()) << "unreadable: " << NYVEL_GOLDEN_FILE;
    const auto cases = goldenCases();
    for (std::size_t i = 0; i < cases.size(); i += NYVEL_GOLDEN_STRIDE)
    {
        const auto& c = cases[i];
        const auto found = set.find (c.name);
        if (found == set.end())
            continue;
        EXPECT_LE (differenceDb (found->second, c.render (GetParam())), kLimitDb) << c.name;
    }
}

std::string pathName (const ::testing::TestParamInfo<fm::InstructionSet>& path)
{
    return path.index == 0 ? "Baseline" : "Widest";
}

INSTANTIATE_TEST_SUITE_P (Instructions, GoldenRendersOn,
                          ::testing::Values (fm::InstructionSet::Baseline, fm::widestInstructionSet()), pathName);

TEST (GoldenRenders, WidestInstructionsRenderTheBaselineBitForBit)
{
    const auto cases = goldenCases();
    for (std::size_t i = 0; i < cases.size(); i += 4 * NYVEL_GOLDEN_STRIDE)
        EXPECT_EQ (cases[i].render (fm::InstructionSet::Baseline), cases[i].render (fm::widestInstructionSet())) << cases[i].name;
}

// The measure itself: a change at −80 dB fails, one at −100 dB passes, silence matches silence.
TEST (GoldenRenders, DifferenceMeasureSeesTheLimit)
{
    std::vector<float> sound (1000);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    auto scaled = [&] (double db) {
        std::vector<float> moved (sound);
        for (auto& v : moved)
            v = static_cast<float> (v * (1.0 + std::pow (10.0, db / 20.0)));
        return moved;
    };
    EXPECT_GT (differenceDb (sound, scaled (-80.0)), kLimitDb);
    EXPECT_LT (differenceDb (sound, scaled (-100.0)), kLimitDb);
    EXPECT_LT (differenceDb (std::vector<float> (8), std::vector<float> (8)), kLimitDb);
    EXPECT_GT (differenceDb (std::vector<float> (sound.size()), sound), kLimitDb);
    EXPECT_GT (differenceDb (sound, std::vector<float> (sound.begin(), sound.begin() + 10)), kLimitDb);
}

} // namespace
} // namespace nyvel::veltrin::golden
