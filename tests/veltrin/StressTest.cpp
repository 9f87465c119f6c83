// Ten thousand short random sessions on the two-layer engine, each reproducible from its seed.
#include "RandomSession.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes (its allocator bypasses mallinfo).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

namespace
{
// The sanitizer build plays fewer sessions (NYVEL_STRESS_SESSIONS); every other build all.
int sessionCount()
{
    if (const char* text = std::getenv ("NYVEL_STRESS_SESSIONS"))
        if (const int count = std::atoi (text); count > 0)
            return count;
    return 10000;
}

std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace

TEST (Stress, RandomSessionsStayBoundedReleaseEveryNoteAndLeakNothing)
{
    using namespace nyvel::veltrin::test;
    // Releases stay in the lowest tenth of their range and blocks below 2048 samples so that
    // each session ends after a fraction of a second of audio; the fuzzer plays longer ones.
    const SessionShape shape { 20, 0.1, 2048 };
    std::vector<float> left, right;

    const int count = sessionCount();
    const int warmUp = std::min (count, 50); // presets, tables and the allocator's pools settle
    std::size_t settledHeap = 0;
    for (int seed = 1; seed <= count; ++seed)
    {
        SeededChoices choices ((std::uint32_t) seed);
        const auto fault = playSession (choices, shape, left, right);
        ASSERT_EQ (fault, "") << "session " << seed;
        if (seed == warmUp)
            settledHeap = heapInUse();
    }
    // Sessions come and go; what they leave behind must not pile up.
    EXPECT_LE (heapInUse(), settledHeap + 256 * 1024) << count << " sessions";
}
