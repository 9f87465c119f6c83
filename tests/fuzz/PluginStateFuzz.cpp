// The fuzzer's bytes as a saved state handed to the processor by a host: it restores them or
// ignores them, plays finite sound within bounds, and saves a state that restores to itself.
#include "plugin/ArbitraryState.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One instance for the whole run, as a host keeps one while its user opens project after
    // project; the program's thread is JUCE's message thread. Neither is ever destroyed, so
    // nothing is torn down under the layer-B worker when the fuzzer exits.
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static VeltrinProcessor* processor = [] {
        auto* made = new VeltrinProcessor();
        made->prepareToPlay (48000.0, 256);
        return made;
    }();

    const auto fault = nyvel::test::restoreArbitraryState (*processor, data, (int) size);
    if (! fault.empty())
    {
        std::fprintf (stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
