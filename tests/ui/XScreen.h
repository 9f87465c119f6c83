#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Looks at another program's top-level window on the X display: finds it by title and takes its
// picture, the way a screenshot tool would.
struct WindowShot
{
    juce::Rectangle<int> bounds; // on the screen
    juce::Image image;
};

// Waits up to `timeoutMs` for a mapped top-level window titled `title` and takes its picture.
std::optional<WindowShot> shootWindow (const juce::String& title, int timeoutMs);
