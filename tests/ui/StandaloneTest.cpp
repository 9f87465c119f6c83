// The standalone app as a user starts it: under Xvfb, with the panel in its window, at the size
// its saved state asks for. The pictures stay in the build tree beside the editor's.
#include "MessagePump.h"
#include "XErrors.h"
#include "XScreen.h"

#include "plugin/VeltrinProcessor.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{

// Each test starts with no saved settings and leaves none behind. It is skipped without an X
// display, because the app has to open a real window.
class OnScreenStandalone : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display: run under xvfb-run";
        // Removing the settings file gives the first start no saved scale, and the first test
        // depends on that.
        settings.deleteFile();
    }

    void TearDown() override { settings.deleteFile(); }

    // The standalone app keeps the plug-in's state here between runs.
    const juce::File settings = juce::File ("~/.config/Nyvel Veltrin.settings");

    // Starts the app, takes its window's picture and ends it.
    std::optional<WindowShot> run (const juce::String& pictureName)
    {
        juce::ChildProcess app;
        // The app starts with no output streams requested. If it fails to start, no picture
        // exists, and the tests report that as no window.
        if (! app.start (juce::StringArray { NYVEL_STANDALONE_APP }, 0))
            return std::nullopt;
        auto shot = shootWindow ("Nyvel Veltrin", 30000);
        // The window is already captured, so the app is killed outright. Waiting for it to finish
        // keeps a running app from overlapping the next test.
        app.kill();
        app.waitForProcessToFinish (10000);
        if (shot)
        {
            const auto file = juce::File (NYVEL_UI_SNAPSHOT_DIR).getChildFile (pictureName);
            file.getParentDirectory().createDirectory();
            // FileOutputStream writes at the end of an existing file, so the old picture is
            // deleted first to get one fresh PNG.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (shot->image, out);
        }
        return shot;
    }
};

// Sum of the absolute red, green and blue differences, from 0 to 765, with alpha ignored. A pixel
// counts as a theme colour below 24.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// The panel at `scale` fills the app's window inside its thin frame, below its title bar.
void expectPanelAt (const WindowShot& shot, double scale)
{
    // The panel is 1860 by 480 at scale 1 and sits centred across the window, so frame is half the
    // spare width. Whatever height is left above the panel and the bottom frame is the title bar.
    // Example at 0.6: the panel is 1116 by 288, and a 1120 by 320 window gives frame 2 and top 30.
    const int width = juce::roundToInt (1860 * scale);
    const int height = juce::roundToInt (480 * scale);
    const int frame = (shot.bounds.getWidth() - width) / 2;
    ASSERT_GE (frame, 0) << shot.bounds.toString();
    ASSERT_LE (frame, 6) << shot.bounds.toString();
    const int top = shot.bounds.getHeight() - height - frame;
    ASSERT_GE (top, 0) << shot.bounds.toString();
    ASSERT_LE (top, 40) << shot.bounds.toString();
    // Sample points are in unscaled panel coordinates and are checked against the first palette.
    const auto& ink = veltrin_theme::palettes()[0];
    const auto at = [&] (int x, int y)
    {
        return shot.image.getPixelAt (frame + juce::roundToInt (x * scale), top + juce::roundToInt (y * scale));
    };
    EXPECT_LT (distance (at (6, 300), ink[veltrin_theme::bg]), 24) << "panel background";
    EXPECT_LT (distance (at (30, 225), ink[veltrin_theme::card]), 24) << "a card";
    EXPECT_LT (distance (at (80, 452), ink[veltrin_theme::whiteKeys]), 24) << "the keyboard";
}

TEST_F (OnScreenStandalone, OpensScreenFittedWithThePanelVisible)
{
    const auto shot = run ("standalone-first-start.png");
    ASSERT_TRUE (shot.has_value()) << "no window appeared";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    // Expected first-start scale: at most 85% of the usable height, at most 95% of the width,
    // never above 1 and never below 0.5. For a 1920 by 1080 area, height allows 1.9125 and width
    // allows about 0.98, so about 0.98 is expected.
    const double fitted = std::min (0.85 * area.getHeight() / 480.0, std::min (1.0, 0.95 * area.getWidth() / 1860.0));
    expectPanelAt (*shot, std::max (fitted, 0.5));
}

TEST_F (OnScreenStandalone, ReopensAtTheScaleItsSavedStateHolds)
{
    {
        // The processor lives only inside this block, just long enough to produce a state blob
        // that carries ui_scale 0.6.
        VeltrinProcessor processor;
        processor.parameters.state.setProperty ("ui_scale", 0.6, nullptr);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // These options make PropertiesFile resolve to the same path the fixture deletes, and the
        // ASSERT_EQ checks that before anything is written.
        juce::PropertiesFile::Options options;
        options.applicationName = "Nyvel Veltrin";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        juce::PropertiesFile file (options);
        ASSERT_EQ (file.getFile(), settings);
        // The state is stored base64-encoded under the key the JUCE standalone app restores from.
        file.setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (file.save());
    }
    const auto shot = run ("standalone-saved-scale.png");
    ASSERT_TRUE (shot.has_value()) << "no window appeared";
    expectPanelAt (*shot, 0.6);
}

} // namespace
