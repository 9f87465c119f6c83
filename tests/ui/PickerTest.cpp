/*
 * Checks LayerBPicker, a combo box with previous and next arrows bound to the layer_b parameter.
 * Most tests run it on a ParameterHost: they drive it from the menu, the arrows or the host side,
 * then read the parameter back. The last test runs it on the real processor to see the layer-B
 * worker load whatever was chosen. Menu item IDs are the preset index plus one.
 */
#include "MessagePump.h"
#include "ParameterHost.h"
#include "plugin/VeltrinProcessor.h"
#include "ui/Picker.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>

namespace
{
// The layer-B worker levels every patch it loads with an offline render: generous for the
// sanitizer build, where that is slow.
constexpr int kWorkerMs = 120000;

// Maps the normalised value back through the parameter's range and rounds it, giving the
// zero-based preset index.
int layerBIndex (juce::AudioProcessorValueTreeState& state)
{
    const auto& param = *state.getParameter ("layer_b");
    return juce::roundToInt (param.convertFrom0to1 (param.getValue()));
}

void setLayerB (juce::AudioProcessorValueTreeState& state, int index)
{
    auto& param = *state.getParameter ("layer_b");
    // Notifies listeners, so the picker hears the change just as it would from a host.
    param.setValueNotifyingHost (param.convertTo0to1 ((float) index));
}

class PickerOnParameters : public ::testing::Test
{
protected:
    PickerOnParameters() { picker.setSize (220, 76); }

    // Declaration order matters: the host and its state are built before the picker that attaches
    // to them.
    ParameterHost host;
    LayerBPicker picker { host.state };
    const std::vector<nyvel::veltrin::FmPreset>& presets = nyvel::veltrin::veltrinFmPresets();
};

TEST_F (PickerOnParameters, EachRunOfOneCategoryIsOneSubMenuAndItemIIsPresetI)
{
    // Groups consecutive presets by category. A category that returns after another one yields a
    // second run, and the menu must show a second submenu for it.
    std::vector<std::pair<std::string, int>> runs;
    for (const auto& preset : presets)
        if (runs.empty() || runs.back().first != preset.cat)
            runs.emplace_back (preset.cat, 1);
        else
            ++runs.back().second;

    std::vector<std::pair<std::string, int>> subMenus;
    int position = 0;
    for (juce::PopupMenu::MenuItemIterator it (*picker.box().getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        ASSERT_NE (item.subMenu, nullptr) << "a preset outside any category: " << item.text;
        subMenus.emplace_back (item.text.toStdString(), item.subMenu->getNumItems());
        for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
        {
            // IDs count on across submenus, so the fourth preset overall is ID 4 whichever submenu
            // holds it.
            EXPECT_EQ (inner.getItem().itemID, position + 1);
            EXPECT_EQ (inner.getItem().text.toStdString(), presets[(size_t) position].name);
            ++position;
        }
    }
    EXPECT_EQ (subMenus, runs);
    EXPECT_EQ (picker.box().getNumItems(), (int) presets.size());
}

TEST_F (PickerOnParameters, AMenuChoiceMovesTheParameterAndAHostChangeMovesTheMenu)
{
    // ID 6 is the sixth preset, which is index 5.
    picker.box().setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (layerBIndex (host.state), 5);

    setLayerB (host.state, 11);
    EXPECT_EQ (picker.box().getSelectedId(), 12);
    EXPECT_EQ (picker.box().getText().toStdString(), presets[11].name);
}

TEST_F (PickerOnParameters, TheArrowsStepAndWrapAroundAtBothEnds)
{
    const int last = (int) presets.size() - 1;
    struct Step
    {
        int from;
        juce::TextButton& (LayerBPicker::*arrow)();
        int to;
    };
    // Covers both wrap-arounds at the ends, plus an ordinary step each way from index 4.
    for (auto [from, arrow, to] : { Step { last, &LayerBPicker::nextButton, 0 }, Step { 0, &LayerBPicker::previousButton, last },
                                    Step { 4, &LayerBPicker::nextButton, 5 }, Step { 4, &LayerBPicker::previousButton, 3 } })
    {
        setLayerB (host.state, from);
        (picker.*arrow)().triggerClick();
        // The click may be handled later on the message loop, hence the pump. The init-capture
        // copies the structured binding, because C++17 lambdas cannot capture one by name.
        EXPECT_TRUE (pumpUntil ([&, to = to] { return layerBIndex (host.state) == to; }, 10000))
            << from << " stepped to " << layerBIndex (host.state) << ", not " << to;
        EXPECT_EQ (picker.box().getSelectedItemIndex(), to);
    }
}

TEST_F (PickerOnParameters, LayoutKeepsTheBoxBetweenTheArrowsAtAnySize)
{
    picker.setSize (220, 76);
    EXPECT_EQ (picker.previousButton().getBounds(), juce::Rectangle<int> (0, 24, 26, 34));
    EXPECT_EQ (picker.nextButton().getBounds(), juce::Rectangle<int> (194, 24, 26, 34));
    // At 220 wide, 26-pixel arrows at each end and 3-pixel gaps leave 220 - 52 - 6 = 162 pixels
    // for the box.
    EXPECT_EQ (picker.box().getBounds(), juce::Rectangle<int> (29, 24, 162, 34));
    picker.setSize (30, 10);
    // At 30 by 10, the arrow is cut to the 4 pixels left before the edge, and the box shrinks to
    // zero rather than going negative.
    EXPECT_EQ (picker.nextButton().getBounds(), juce::Rectangle<int> (26, 24, 4, 0));
    EXPECT_EQ (picker.box().getBounds(), juce::Rectangle<int> (29, 24, 0, 0));
}

// Through the real processor: the worker follows the picker, however the preset was chosen.
TEST (PickerWithTheWorker, PresetsPickedByMenuAndByArrowsAreLoadedByTheWorker)
{
    VeltrinProcessor processor;
    LayerBPicker picker (processor.parameters);
    picker.setSize (220, 76);
    // A preset counts as loaded only when the parameter shows the index and the worker has also
    // settled.
    const auto loaded = [&processor] (int index) {
        return layerBIndex (processor.parameters) == index && processor.bWorker.settled();
    };

    picker.box().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (pumpUntil ([&] { return loaded (2); }, kWorkerMs));

    picker.nextButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return loaded (3); }, kWorkerMs));

    const int last = (int) nyvel::veltrin::veltrinFmPresets().size() - 1;
    // From index 0, previous wraps round to the last preset.
    setLayerB (processor.parameters, 0);
    picker.previousButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return loaded (last); }, kWorkerMs));
    EXPECT_EQ (picker.box().getSelectedItemIndex(), last);
}
} // namespace
