// The fuzzer's bytes play a whole session on the two-layer engine (see RandomSession.h):
// output finite and within the output stage's bound, no key left held, every voice idle
// after the longest release.
#include "veltrin/RandomSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace nyvel::veltrin::test;
    ByteChoices choices (std::span<const std::uint8_t> (data, size));
    std::vector<float> left, right;
    const auto fault = playSession (choices, SessionShape { 48, 0.3 }, left, right);
    if (! fault.empty())
    {
        std::fprintf (stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
