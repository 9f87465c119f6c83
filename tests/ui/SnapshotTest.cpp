#include "EditorFixture.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{

using EditorSnapshot = EditorFixture;

TEST_F (EditorSnapshot, WholePanelDrawsInEveryThemeAtNaturalAndHalfSize)
{
    const juce::File folder (NYVEL_UI_SNAPSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    for (int theme = 0; theme < static_cast<int> (veltrin_theme::palettes().size()); ++theme)
    {
        veltrin_theme::set (theme, false);
        panel().applyColours();
        for (const int width : { 1860, 930 })
        {
            editor->setSize (width, width * 480 / 1860);
            const auto image = snapshot();
            const auto name = veltrin_theme::palettes()[static_cast<size_t> (theme)].name + "-" + juce::String (width) + ".png";
            const auto file = folder.getChildFile (name);
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
        }
    }
}

} // namespace
