#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The document in `text` when it is whole: JUCE's reader makes a tree of whatever a cut-off
// text still holds, and loading such a tree would lose everything after the cut. Null for a
// text with a parse error or one that stops before its last tag is closed.
std::unique_ptr<juce::XmlElement> parseWholeXml (const juce::String& text);
