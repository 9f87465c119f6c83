/*
 * Listens to one parameter from construction to destruction. It tallies gesture begins and ends,
 * and sorts each value change by whether a gesture was open when it happened.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Counts the change gestures a host would see on one parameter.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& watched) : parameter (watched)
    {
        parameter.addListener (this);
    }

    ~GestureCounter() override { parameter.removeListener (this); }

    int begun = 0;
    int ended = 0;
    int changesInsideGestures = 0;
    int changesOutsideGestures = 0;

private:
    // A change counts as inside while more gestures have begun than ended, so an unbalanced begin
    // leaves every later change counted as inside.
    void parameterValueChanged (int, float) override
    {
        (begun > ended ? changesInsideGestures : changesOutsideGestures)++;
    }

    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }

    juce::AudioProcessorParameter& parameter;
};
