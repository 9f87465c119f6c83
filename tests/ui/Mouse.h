#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A mouse event at `position` (in the component's own coordinates) with the given keys and button,
// as JUCE would deliver it to `component`; no display needed. `downAt` is where the button went
// down, for drags.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                 std::optional<juce::Point<float>> downAt = std::nullopt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, downAt.value_or (position), now, clicks, downAt.has_value());
}

// Presses at `from`, drags to `to` and lets go, with the given button and keys held.
template <typename Target>
void dragOn (Target& target, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys modifiers)
{
    target.mouseDown (mouseAt (target, from, modifiers));
    target.mouseDrag (mouseAt (target, to, modifiers, from));
    target.mouseUp (mouseAt (target, to, modifiers.withoutMouseButtons(), from));
}
