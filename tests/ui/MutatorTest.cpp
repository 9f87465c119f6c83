/*
 * Drives the layer-B mutator strip of a real processor through its accessors: the direction
 * buttons, the amount slider, the layout, and the MUTATE/RESET/UNDO buttons. Each test gets a
 * fresh Strip fixture, so the processor, its worker and the strip start over every time. Clicks go
 * through triggerClick, which JUCE delivers as a posted message, so the click helper pumps the
 * message loop until the handler has run. The round-trip test also pumps until the worker is idle,
 * calling refresh itself on each poll in place of the panel's timer.
 */
#include "MessagePump.h"
#include "plugin/ParameterLayout.h"
#include "plugin/VeltrinProcessor.h"
#include "ui/Mutator.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The layer-B worker levels every patch it loads with an offline render: generous for the
// sanitizer build, where that is slow.
constexpr int kWorkerMs = 120000;

// One processor for the strip's tests: each one starts the worker and loads a preset.
class Strip : public ::testing::Test
{
protected:
    // Sizes the strip up front so its children are laid out before any test reads them; the layout
    // test's expected rectangles are for this size.
    Strip() { strip.setSize (1828, 96); }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.parameters.getParameter (id); }
    // Reads a choice parameter back as an index: the normalised value is mapped into the
    // parameter's range and rounded. For the direction parameters, 0 and 2 are the two sides and 1
    // is neither, as the tests below expect.
    int choice (const juce::String& id) { return juce::roundToInt (param (id).convertFrom0to1 (param (id).getValue())); }

    // Finds a direction button by its text; when none matches, it records a non-fatal failure and
    // returns null.
    juce::TextButton* button (const juce::String& label)
    {
        for (size_t i = 0; i < strip.numDirectionButtons(); ++i)
            if (strip.directionButton (i).getButtonText() == label)
                return &strip.directionButton (i);
        ADD_FAILURE() << "no button " << label;
        return nullptr;
    }

    // triggerClick delivers through a posted message, so this wraps onClick to learn when the
    // handler has run and pumps until then, for up to 10 s. It then puts the original handler
    // back, so repeated clicks do not stack wrappers.
    void click (juce::Button& b)
    {
        bool clicked = false;
        const auto old = b.onClick;
        b.onClick = [&] {
            old();
            clicked = true;
        };
        b.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return clicked; }, 10000));
        b.onClick = old;
    }

    VeltrinProcessor processor;
    // Declared after processor, so it is built once the processor exists and destroyed before it.
    MutatorStrip strip { processor };
};

TEST_F (Strip, DirectionButtonsAlternateSidesAndFollowTheParameterOrder)
{
    const juce::StringArray expected { "BRIGHT", "DARK", "SHORT", "LONG", "MOVING", "STATIC", "SOFT", "AGGRESSIVE", "DIRTY", "CLEAN" };
    ASSERT_EQ (strip.numDirectionButtons(), (size_t) expected.size());
    for (size_t i = 0; i < strip.numDirectionButtons(); ++i)
        EXPECT_EQ (strip.directionButton (i).getButtonText(), expected[(int) i]);

    // Each pair drives the parameter of its own axis, in the worker's order.
    for (size_t axis = 0; axis < std::size (kDirectionAxes); ++axis)
    {
        // Buttons 2·axis and 2·axis+1 form this axis's pair. The first click lights a side (choice
        // not 1), and a second click on the same side returns the choice to 1.
        const auto id = juce::String ("dir_") + kDirectionAxes[axis];
        for (size_t side = 0; side < 2; ++side)
        {
            click (strip.directionButton (2 * axis + side));
            EXPECT_NE (choice (id), 1) << id;
            click (strip.directionButton (2 * axis + side));
            EXPECT_EQ (choice (id), 1) << id;
        }
    }
}

TEST_F (Strip, ClickingTheLitSideSwitchesOffAndTheOtherSideSwitchesOver)
{
    auto& bright = *button ("BRIGHT");
    auto& dark = *button ("DARK");
    struct Step
    {
        juce::Button* clicked;
        int value;
        bool brightLit;
        bool darkLit;
    };
    // Each step clicks a button and expects the resulting choice and lights: 2 lights BRIGHT
    // alone, 0 lights DARK alone, 1 lights neither. Clicking the other side switches over
    // directly, without passing through 1.
    for (auto [clicked, value, brightLit, darkLit] : { Step { &bright, 2, true, false }, Step { &dark, 0, false, true },
                                                       Step { &dark, 1, false, false }, Step { &dark, 0, false, true },
                                                       Step { &bright, 2, true, false }, Step { &bright, 1, false, false } })
    {
        click (*clicked);
        EXPECT_EQ (choice ("dir_bright"), value);
        EXPECT_EQ (bright.getToggleState(), brightLit);
        EXPECT_EQ (dark.getToggleState(), darkLit);
    }
}

TEST_F (Strip, HostChangesOfADirectionRelightItsButtons)
{
    auto& shorter = *button ("SHORT");
    auto& longer = *button ("LONG");
    // Host writes land on the normalised value: 1.0 and 0.0 are the two ends, and 0.5 is the
    // middle choice, which lights neither side.
    param ("dir_len").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (longer.getToggleState());
    EXPECT_FALSE (shorter.getToggleState());
    param ("dir_len").setValueNotifyingHost (0.0f);
    EXPECT_TRUE (shorter.getToggleState());
    EXPECT_FALSE (longer.getToggleState());
    param ("dir_len").setValueNotifyingHost (0.5f);
    EXPECT_FALSE (shorter.getToggleState() || longer.getToggleState());
}

TEST_F (Strip, AmountReadsAsAWholePercentRoundingHalvesToEven)
{
    EXPECT_EQ (strip.amountSlider().getTextFromValue (strip.amountSlider().getValue()), "AMOUNT  30 %");
    // Half percents round to the even neighbour: 0.125 is 12.5 % and shows 12, while 0.375 is 37.5
    // % and shows 38.
    for (auto [value, text] : { std::pair { 0.125f, "AMOUNT  12 %" }, std::pair { 0.375f, "AMOUNT  38 %" },
                                std::pair { 1.0f, "AMOUNT  100 %" }, std::pair { 0.0f, "AMOUNT  0 %" } })
    {
        param ("b_amount").setValueNotifyingHost (value);
        EXPECT_EQ (strip.amountSlider().getTextFromValue (strip.amountSlider().getValue()), text);
    }
    strip.amountSlider().setValue (strip.amountSlider().getValueFromText ("AMOUNT  64 %"), juce::sendNotificationSync);
    EXPECT_NEAR (param ("b_amount").getValue(), 0.64f, 1.0e-6f);
}

TEST_F (Strip, LayoutAtNormalSizeAndInALowStrip)
{
    auto at = [] (juce::Component& c) { return c.getBounds(); };
    EXPECT_EQ (at (strip.amountSlider()), juce::Rectangle<int> (16, 43, 150, 34));
    EXPECT_EQ (at (strip.mutateButton()), juce::Rectangle<int> (1452, 43, 158, 34));
    EXPECT_EQ (at (strip.undoButton()), juce::Rectangle<int> (1624, 43, 90, 34));
    EXPECT_EQ (at (strip.resetButton()), juce::Rectangle<int> (1722, 43, 90, 34));
    for (int pair = 0; pair < 5; ++pair)
    {
        // Each pair is 242 px wide with 12 px between pairs, and each half is 121 px. Pair 2, for
        // example, starts at 180 + 2·254 = 688, and its second button at 809.
        const int x = 180 + pair * (242 + 12);
        EXPECT_EQ (at (strip.directionButton ((size_t) (2 * pair))), juce::Rectangle<int> (x, 43, 121, 34));
        EXPECT_EQ (at (strip.directionButton ((size_t) (2 * pair + 1))), juce::Rectangle<int> (x + 121, 43, 121, 34));
    }
    strip.setSize (900, 44);
    EXPECT_EQ (strip.mutateButton().getY(), 17);
    strip.setSize (10, 10);
    for (auto* c : strip.getChildren())
        EXPECT_GE (c->getWidth(), 0);
}

// MUTATE, RESET and UNDO through the strip's buttons, with the worker really searching. The
// strip is refreshed as the panel's timer would, and shows each stage on its way.
TEST_F (Strip, MutateResetUndoRoundTripShowsBusyAndSteps)
{
    ASSERT_TRUE (pumpUntil ([this] { return processor.bWorker.settled(); }, kWorkerMs));
    strip.refresh();
    EXPECT_EQ (strip.status(), "layer B: original preset");
    EXPECT_FALSE (strip.undoButton().isEnabled());
    EXPECT_FALSE (strip.resetButton().isEnabled());
    param ("dir_bright").setValueNotifyingHost (1.0f);

    std::set<juce::String> seen;
    // Stands in for the panel's timer: it refreshes the strip on every poll and records each
    // status seen. This lets short-lived statuses, such as the searching text, be checked after
    // the worker goes idle.
    const auto settle = [&] {
        return pumpUntil ([&] {
            strip.refresh();
            seen.insert (strip.status());
            return ! processor.bWorker.busy.load();
        }, kWorkerMs);
    };
    const auto expectBusyNow = [&] {
        EXPECT_FALSE (strip.mutateButton().isEnabled());
        EXPECT_EQ (strip.mutateButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xa6"));
        EXPECT_FALSE (strip.undoButton().isEnabled());
        EXPECT_FALSE (strip.resetButton().isEnabled());
    };

    click (strip.mutateButton());
    // click has already pumped until the handler ran, so the strip must show the busy state at
    // once, without a refresh.
    expectBusyNow();
    ASSERT_TRUE (settle());
    EXPECT_TRUE (seen.contains (juce::String::fromUTF8 ("searching for a new sound\xe2\x80\xa6")));
    EXPECT_EQ (strip.status(), "layer B: mutated (1 step)");
    EXPECT_EQ (strip.mutateButton().getButtonText(), "MUTATE");
    EXPECT_TRUE (strip.undoButton().isEnabled() && strip.resetButton().isEnabled() && strip.mutateButton().isEnabled());
    const auto mutated = processor.layerBJson();
    ASSERT_FALSE (mutated.empty());

    click (strip.resetButton());
    expectBusyNow();
    ASSERT_TRUE (settle());
    EXPECT_EQ (strip.status(), "layer B: original preset");
    EXPECT_FALSE (strip.resetButton().isEnabled());
    EXPECT_TRUE (strip.undoButton().isEnabled());
    // An undo after reset brings the mutated patch back, so UNDO stays enabled; an empty layer-B
    // JSON stands for the original preset.
    EXPECT_TRUE (processor.layerBJson().empty());

    click (strip.undoButton());
    ASSERT_TRUE (settle());
    EXPECT_EQ (strip.status(), "layer B: mutated (1 step)");
    EXPECT_EQ (processor.layerBJson(), mutated);

    // A second undo steps past the mutation to the original preset, leaving nothing to undo or
    // reset.
    click (strip.undoButton());
    ASSERT_TRUE (settle());
    EXPECT_EQ (strip.status(), "layer B: original preset");
    EXPECT_FALSE (strip.undoButton().isEnabled());
    EXPECT_FALSE (strip.resetButton().isEnabled());
}
} // namespace
