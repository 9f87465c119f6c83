/*
 * Renders the whole panel in every palette at natural and half width. It checks flat areas of each
 * picture against that palette's colours. Each picture is then written as a PNG, named by palette
 * and width, into NYVEL_UI_SNAPSHOT_DIR.
 */
#include "EditorFixture.h"

#include "ui/Mutator.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{

using EditorSnapshot = EditorFixture;

// Sum of the per-channel differences, from 0 to 765; below 24 counts as the same colour.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Checks the picture where the design puts flat colours: margins, a card's inside, a white key,
// and the edges of the first card and of the keyboard.
void expectThemeAt (const juce::Image& image, float scale, const veltrin_theme::Palette& palette)
{
    // Design coordinates are scaled and rounded to image pixels: at half size, (1838, 452) reads
    // pixel (919, 226).
    const auto at = [&] (int x, int y) { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };
    const auto near = [&] (juce::Colour pixel, veltrin_theme::Slot slot, const char* what)
    {
        EXPECT_LT (distance (pixel, palette[slot]), 24) << palette.name << " at scale " << scale << ": " << what;
    };
    near (at (6, 300), veltrin_theme::bg, "left margin beside the strip");
    near (at (1852, 200), veltrin_theme::bg, "right margin beside the cards");
    near (at (30, 225), veltrin_theme::card, "inside the VOICE card");
    near (at (30, 340), veltrin_theme::card, "inside the MUTATE strip");
    near (at (80, 452), veltrin_theme::whiteKeys, "a white key");
    near (at (1838, 452), veltrin_theme::whiteKeys, "the last white key");
    near (at (10, 452), veltrin_theme::bg, "left of the keyboard");
}

TEST_F (EditorSnapshot, WholePanelDrawsInEveryThemeAtNaturalAndHalfSize)
{
    const juce::File folder (NYVEL_UI_SNAPSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    // The pictures show the panel at rest: the first preset loaded and the strip told so.
    auto& strip = child<MutatorStrip> ("mutator");
    ASSERT_TRUE (pumpUntil ([&] { return processor->bWorker.settled() && strip.mutateButton().getButtonText() == "MUTATE"; }, 20000));
    for (int theme = 0; theme < static_cast<int> (veltrin_theme::palettes().size()); ++theme)
    {
        veltrin_theme::set (theme, false);
        // applyColours passes the newly set palette to the panel's parts before the picture is
        // taken.
        panel().applyColours();
        for (const int width : { 1860, 930 })
        {
            // Integer height keeps the design aspect: 930 * 480 / 1860 = 240.
            editor->setSize (width, width * 480 / 1860);
            const auto image = snapshot();
            ASSERT_EQ (image.getWidth(), width);
            expectThemeAt (image, static_cast<float> (width) / 1860.0f, veltrin_theme::palettes()[static_cast<size_t> (theme)]);
            const auto name = veltrin_theme::palettes()[static_cast<size_t> (theme)].name + "-" + juce::String (width) + ".png";
            const auto file = folder.getChildFile (name);
            // FileOutputStream appends to an existing file, so the old picture is deleted first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
        }
    }
}

} // namespace
