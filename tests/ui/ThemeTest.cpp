/*
 * Checks the theme choice end to end. readIndex maps a file's contents to a palette index,
 * accepting only one exact theme name after trimming whitespace and giving 0 otherwise. set clamps
 * the index, keeps it in memory and, when asked, writes the bare name to the user's theme file.
 * The shared col:: colours follow whichever theme is current. ThemeFixture restores the previous
 * theme and removes the theme file around each fixture test, so test order does not matter. A last
 * test checks every palette's contrast.
 */
#include "ThemeFixture.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using ThemeFile = ThemeFixture;

// One file body, a label for failure messages, and the index readIndex should return for it.
struct FileCase
{
    const char* what;
    std::string content;
    int expected;
};

TEST_F (ThemeFile, NameInFileSelectsThemeByExactTrimmedName)
{
    // Indices follow the palette order Ink, Ivory, Walnut, Lagoon checked below. Names are
    // case-sensitive, and any extra text gives 0: other words, surrounding bytes, or more trailing
    // whitespace than a theme file could hold.
    const FileCase cases[] {
        { "plain name", "Ivory", 1 },
        { "surrounded by spaces and a line end", "  Walnut \n", 2 },
        { "Windows line end", "Lagoon\r\n", 3 },
        { "lower case", "walnut", 0 },
        { "empty", "", 0 },
        { "another program's text", "<xml>Lagoon</xml>", 0 },
        { "two names", "Ivory Walnut", 0 },
        { "binary", std::string ("\0\xff\xfeLagoon", 9), 0 },
        { "name padded beyond any theme file", "Walnut" + std::string (5000, ' '), 0 },
    };
    // One temporary file is overwritten for every case, then deleted so the last check reads a
    // missing file.
    const auto file = juce::File::createTempFile (".txt");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        EXPECT_EQ (veltrin_theme::readIndex (file), c.expected) << c.what;
    }
    file.deleteFile();
    EXPECT_EQ (veltrin_theme::readIndex (file), 0) << "missing file";
}

TEST_F (ThemeFile, SavedChoiceIsWrittenAsTheBareNameAndReadBackByTheNextSession)
{
    // Index 7 is past the last palette and lands on 3; later, -1 lands on 0. Out-of-range indices
    // are therefore clamped.
    veltrin_theme::set (7, true);
    EXPECT_EQ (veltrin_theme::index(), 3);
    EXPECT_EQ (veltrin_theme::file().loadFileAsString(), "Lagoon");
    EXPECT_EQ (veltrin_theme::file().getFileName(), "Theme.txt");
    EXPECT_EQ (veltrin_theme::file().getParentDirectory().getFileName(), "Nyvel Veltrin");
    EXPECT_EQ (veltrin_theme::readIndex (veltrin_theme::file()), 3);

    veltrin_theme::set (-1, false);
    EXPECT_EQ (veltrin_theme::index(), 0);
    EXPECT_EQ (veltrin_theme::file().loadFileAsString(), "Lagoon") << "an unsaved choice leaves the file alone";

    veltrin_theme::set (2, true);
    EXPECT_EQ (veltrin_theme::file().loadFileAsString(), "Walnut") << "a later choice replaces the file";
}

TEST_F (ThemeFile, ChoiceStaysInMemoryWhenTheFileCannotBeWritten)
{
    // A plain file where the theme's folder should be makes the folder impossible to create.
    const auto folder = veltrin_theme::file().getParentDirectory();
    const auto moved = folder.getSiblingFile ("moved-away");
    // Any real folder is moved aside and put back at the end, so the user's theme file survives
    // the test.
    const bool hadFolder = folder.isDirectory();
    if (hadFolder)
    {
        ASSERT_TRUE (folder.moveFileTo (moved));
    }
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    // Saving cannot succeed while the folder cannot exist, yet the index still changes and the
    // blocking file stays untouched.
    veltrin_theme::set (1, true);
    EXPECT_EQ (veltrin_theme::index(), 1);
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    ASSERT_TRUE (folder.deleteFile());
    if (hadFolder)
    {
        ASSERT_TRUE (moved.moveFileTo (folder));
    }
}

TEST_F (ThemeFile, SharedColoursFollowTheCurrentTheme)
{
    for (int i = 0; i < static_cast<int> (veltrin_theme::palettes().size()); ++i)
    {
        veltrin_theme::set (i, false);
        const auto& palette = veltrin_theme::palettes()[static_cast<size_t> (i)];
        EXPECT_EQ (col::bg(), palette[veltrin_theme::bg]) << palette.name;
        EXPECT_EQ (col::accent(), palette[veltrin_theme::accent]) << palette.name;
        EXPECT_EQ (col::onAccent(), palette[veltrin_theme::onAccent]) << palette.name;
    }
}

// WCAG relative luminance and contrast ratio: a mistyped colour shows up as unreadable text.
double luminance (juce::Colour c)
{
    // Converts an sRGB channel to linear light. White gives s = 1 and luminance 1; black gives 0.
    // Their contrast is (1 + 0.05) / (0 + 0.05) = 21, the maximum.
    auto channel = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a);
    const double lb = luminance (b);
    // Lighter over darker, so argument order does not matter. The ratio runs from 1 for equal
    // colours up to 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST (ThemePalettes, EveryThemeKeepsItsTextReadable)
{
    using namespace veltrin_theme;
    const auto& list = palettes();
    // The count and the names pin the palette indices used by the file tests above.
    ASSERT_EQ (list.size(), 4u);
    const char* names[] { "Ink", "Ivory", "Walnut", "Lagoon" };
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = list[i];
        EXPECT_EQ (p.name, names[i]);
        // Text needs 7:1 on both backgrounds, dimmed text and accent labels need 3:1, and white
        // keys against black keys need 7:1. Every colour must also be opaque, since the ratios
        // ignore alpha.
        EXPECT_GE (contrast (p[text], p[bg]), 7.0) << p.name;
        EXPECT_GE (contrast (p[text], p[card]), 7.0) << p.name;
        EXPECT_GE (contrast (p[dim], p[card]), 3.0) << p.name;
        EXPECT_GE (contrast (p[onAccent], p[accent]), 3.0) << p.name;
        EXPECT_GE (contrast (p[whiteKeys], p[blackKeys]), 7.0) << p.name;
        for (auto colour : p.colours)
            EXPECT_TRUE (colour.isOpaque()) << p.name;
    }
}

} // namespace
