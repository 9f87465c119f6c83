// The fuzzer's bytes as a saved state handed to the processor by a host: it restores them or
// ignores them, plays finite sound within bounds, and saves a state that restores to itself.
#include "plugin/ArbitraryState.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The program's thread is JUCE's message thread, from the first input to the end. JUCE's
    // threads outlive the inputs, and tearing JUCE down inside exit() races them: a run that
    // ends normally leaves at once (findings and timeouts leave through libFuzzer's own exit).
    [[maybe_unused]] static const bool started = [] {
        new juce::ScopedJuceInitialiser_GUI();
        std::atexit ([] { std::_Exit (0); });
        return true;
    }();

    // A fresh instance per input, as a host opening a project makes one: its own threads have
    // ended before the next input starts.
    VeltrinProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto fault = nyvel::test::restoreArbitraryState (processor, data, (int) size);
    if (! fault.empty())
    {
        std::fprintf (stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
