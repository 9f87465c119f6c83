#pragma once

#include "veltrin/Builder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

class VeltrinProcessor;

// Turns knob changes and new layer-B presets into finished patches for the audio thread and
// frees the patches it has finished with. Wakes every 5 ms, or at once when signalled.
class Feeder : public juce::Thread
{
public:
    explicit Feeder (VeltrinProcessor& owner);
    ~Feeder() override;

    void run() override;

    juce::WaitableEvent wake;
    std::atomic<bool> resendRequested { false };

private:
    void pass();

    VeltrinProcessor& processor;
    nyvel::veltrin::Engine::Builder builder;
    nyvel::veltrin::Engine::PatchUpdate pending;
    std::vector<float> values;
};
