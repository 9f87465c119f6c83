// Every input the state fuzzer keeps, replayed through the processor by the ordinary builds.
#include "ArbitraryState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST (ArbitraryState, EveryKeptInputRestoresSafelyAndSavesAStateThatRestoresToItself)
{
    // One prepared processor takes every file in turn, so each input lands on whatever the
    // previous one left behind.
    VeltrinProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator (NYVEL_STATE_CORPUS))
    {
        std::ifstream in (entry.path(), std::ios::binary);
        // The whole file as raw bytes; an empty file runs as a zero-length state.
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        EXPECT_EQ (nyvel::test::restoreArbitraryState (processor, bytes.data(), (int) bytes.size()), "")
            << entry.path();
        ++replayed;
    }
    // Without this, a corpus directory holding no files would pass without checking anything.
    EXPECT_GT (replayed, 0) << "an empty corpus tests nothing";
}
