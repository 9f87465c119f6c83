/*
 * Holds the theme palettes and the chosen theme index. palettes() builds the four palettes once
 * from a table of packed ARGB words. current() keeps the index in an atomic that is seeded from
 * the theme file on first use; set() changes it and can write the palette name back to the file.
 * The col functions look up a slot of the current palette on every call, so a theme change shows
 * as soon as components repaint.
 */
#include "ui/Theme.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace veltrin_theme
{

namespace
{

// One palette as written in the table: a name and numSlots packed colours in Slot order.
struct PaletteRow
{
    const char* name;
    std::array<std::uint32_t, numSlots> argb;
};

// A theme file is a palette name and maybe some white space; anything longer is not one of ours
// and is not read into memory.
constexpr juce::int64 kLongestThemeFile = 4096;

std::atomic<int>& current()
{
    // A function-local static, so the file is read only on the first call, and that initialisation
    // is thread-safe; after that only set() changes the value.
    static std::atomic<int> theme { readIndex (file()) };
    return theme;
}

} // namespace

const std::vector<Palette>& palettes()
{
    static const std::vector<Palette> kPalettes = []
    {
        // bg, card, cardEdge, text, dim, track, accent, hot, face, onAccent,
        // white keys, black keys, key lines, PANIC text
        static constexpr PaletteRow kRows[] {
            { "Ink",
              { 0xFF11131C, 0xFF1A1D2A, 0xFF2A2E40, 0xFFF1EBE0, 0xFF8D90A3, 0xFF2E3247, 0xFFE9B3A1,
                0xFF9ED8CF, 0xFF20243A, 0xFF11131C, 0xFFEEE8DC, 0xFF1D2030, 0xFFA29C90, 0xFFE8604C } },
            { "Ivory",
              { 0xFFE9E2D3, 0xFFF5F0E4, 0xFFD4CAB5, 0xFF2A2620, 0xFF7A7468, 0xFFD6CDB9, 0xFFA8742A,
                0xFF2A8F86, 0xFFCFC5AE, 0xFFF8F3E6, 0xFFF7F2E8, 0xFF2B2A33, 0xFFB5AB96, 0xFFC4301F } },
            { "Walnut",
              { 0xFF1C1510, 0xFF281D16, 0xFF3B2C22, 0xFFF2E8D8, 0xFF9A8A78, 0xFF40301F, 0xFFD9A441,
                0xFF7FB6A0, 0xFF33261C, 0xFF1C1510, 0xFFEFE3CC, 0xFF2A1E17, 0xFFA39580, 0xFFFF7A5C } },
            { "Lagoon",
              { 0xFF0E1A1C, 0xFF15262A, 0xFF22393E, 0xFFE8F1EE, 0xFF83A0A0, 0xFF2A4247, 0xFFE08A5C,
                0xFF8FD3C2, 0xFF1B3338, 0xFF0E1A1C, 0xFFE6EFE9, 0xFF15262A, 0xFF93A8A3, 0xFFFF7A5C } },
        };
        std::vector<Palette> list;
        // Each packed word becomes a juce::Colour; both arrays have numSlots entries, so transform
        // fills every slot.
        for (const auto& row : kRows)
        {
            Palette palette { row.name, {} };
            std::transform (row.argb.begin(), row.argb.end(), palette.colours.begin(),
                            [] (std::uint32_t argb) { return juce::Colour (argb); });
            list.push_back (palette);
        }
        return list;
    }();
    return kPalettes;
}

int readIndex (const juce::File& themeFile)
{
    // A missing or oversized file gives theme 0 without its contents being read.
    if (! themeFile.existsAsFile() || themeFile.getSize() > kLongestThemeFile)
        return 0;
    const auto name = themeFile.loadFileAsString().trim();
    const auto& list = palettes();
    // The match is exact, case included, after trimming white space: "Ivory\n" gives 1 and "ivory"
    // gives 0.
    const auto found = std::find_if (list.begin(), list.end(), [&] (const Palette& p) { return p.name == name; });
    return found == list.end() ? 0 : static_cast<int> (found - list.begin());
}

juce::File file()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("TEVRA AUDIO")
        .getChildFile ("Nyvel Veltrin")
        .getChildFile ("Theme.txt");
}

int index()
{
    return current().load();
}

void set (int i, bool save)
{
    const int last = static_cast<int> (palettes().size()) - 1;
    // Out-of-range indices are clamped, for example 9 to 3 and -1 to 0, so slot() can index
    // palettes() without a check.
    const int chosen = std::clamp (i, 0, last);
    current().store (chosen);
    if (! save)
        return;
    const auto target = file();
    if (target.getParentDirectory().createDirectory())
        target.replaceWithText (palettes()[static_cast<size_t> (chosen)].name, false, false, nullptr);
}

} // namespace veltrin_theme

namespace col
{

namespace
{
juce::Colour slot (veltrin_theme::Slot s)
{
    // set() and readIndex() keep index() in range, so this lookup stays inside palettes().
    return veltrin_theme::palettes()[static_cast<size_t> (veltrin_theme::index())][s];
}
} // namespace

juce::Colour bg() { return slot (veltrin_theme::bg); }
juce::Colour card() { return slot (veltrin_theme::card); }
juce::Colour cardEdge() { return slot (veltrin_theme::cardEdge); }
juce::Colour text() { return slot (veltrin_theme::text); }
juce::Colour dim() { return slot (veltrin_theme::dim); }
juce::Colour track() { return slot (veltrin_theme::track); }
juce::Colour accent() { return slot (veltrin_theme::accent); }
juce::Colour hot() { return slot (veltrin_theme::hot); }
juce::Colour face() { return slot (veltrin_theme::face); }
juce::Colour onAccent() { return slot (veltrin_theme::onAccent); }

} // namespace col
