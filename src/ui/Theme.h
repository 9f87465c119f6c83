#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The editor's colour themes. A palette names 14 colours; the first ten are the shared drawing
// colours below, the last four colour the on-screen keyboard and the PANIC text. The chosen theme
// is a per-user choice kept in "Theme.txt", so every instance opens in the last theme picked.
namespace veltrin_theme
{

enum Slot
{
    bg = 0,
    card,
    cardEdge,
    text,
    dim,
    track,
    accent,
    hot,
    face,
    onAccent,
    whiteKeys,
    blackKeys,
    keyLines,
    panicText,
    numSlots
};

struct Palette
{
    juce::String name;
    std::array<juce::Colour, numSlots> colours;

    juce::Colour operator[] (Slot slot) const { return colours[static_cast<size_t> (slot)]; }
};

// Ink, Ivory, Walnut, Lagoon: theme indices 0 … 3. Built once.
const std::vector<Palette>& palettes();

// The current theme. The first call reads the theme file; later calls return the value in memory.
int index();

// Makes theme i (clamped to the palettes) current; with `save`, also writes its name to the file.
// A file that cannot be written leaves the change in memory only.
void set (int i, bool save);

// "Theme.txt" beside the MIDI settings, in the user's application-data folder.
juce::File file();

// The theme a file selects: the palette whose name equals the trimmed text exactly; 0 (Ink) for a
// missing, empty, oversized or unknown file.
int readIndex (const juce::File& themeFile);

} // namespace veltrin_theme

// The shared drawing colours of the current theme, read by every editor component as it paints.
namespace col
{
juce::Colour bg();
juce::Colour card();
juce::Colour cardEdge();
juce::Colour text();
juce::Colour dim();
juce::Colour track();
juce::Colour accent();
juce::Colour hot();
juce::Colour face();
juce::Colour onAccent();
} // namespace col
