#include "EditorFixture.h"
#include "ui/Mutator.h"
#include "ui/SettingsPage.h"
#include "ui/UserPresetBar.h"

#include <map>

namespace
{
// The layer-B worker levels every patch it loads with an offline render: generous for the
// sanitizer build, where that is slow.
constexpr int kWorkerMs = 120000;

const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// The open editor with the message loop running: the panel's own timer refreshes the strip, and
// what this test leaves in the user's files is removed again.
class PanelParts : public EditorFixture
{
protected:
    void TearDown() override
    {
        part<UserPresetBar>().folder().deleteRecursively();
        processor->midiControl.bindings.clear();
        processor->midiControl.save();
        EditorFixture::TearDown();
    }

    // The panel's one component of a type.
    template <typename Type>
    Type& part()
    {
        for (auto* c : panel().getChildren())
            if (auto* found = dynamic_cast<Type*> (c))
                return *found;
        throw std::runtime_error ("the panel has no such part");
    }

    bool settled() { return pumpUntil ([this] { return processor->isLayerBSettled(); }, kWorkerMs); }

    // Until the worker is idle and the panel's timer has shown it: a person waits for that too.
    bool ready (MutatorStrip& strip)
    {
        return settled() && pumpUntil ([&strip] { return strip.mutateButton().isEnabled(); });
    }

    void click (juce::Button& button)
    {
        bool clicked = false;
        auto previous = button.onClick;
        button.onClick = [&] {
            previous();
            clicked = true;
        };
        button.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return clicked; }));
        button.onClick = previous;
    }

    juce::TextButton& startButton (const juce::String& name)
    {
        for (auto* c : panel().getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (c); button != nullptr && button->getButtonText() == name)
                return *button;
        throw std::runtime_error ("no start button " + name.toStdString());
    }

    std::map<juce::String, float> knobs()
    {
        std::map<juce::String, float> values;
        for (auto* base : processor->getParameters())
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
                values[p->paramID] = p->getValue();
        return values;
    }
};

TEST_F (PanelParts, LearningFromTheMenuBindsAControllerThatTheOpenSettingsPageListsAtOnceUntilClearAll)
{
    auto& page = part<SettingsPage>();
    panel().learnMenuChosen ("register", 3);
    ASSERT_TRUE (page.isVisible());
    EXPECT_FALSE (page.clearAllButton().isEnabled());

    panel().learnMenuChosen ("register", 1);
    EXPECT_EQ (processor->midiControl.learnTarget, "register");
    // As the audio thread hands a controller over; the control's own timer takes it from there.
    processor->midiControl.push (74, 100);
    ASSERT_TRUE (pumpUntil ([&] { return page.assignments().size() == 1; }));
    EXPECT_EQ (page.assignments()[0], std::make_pair (74, juce::String ("register")));
    EXPECT_TRUE (page.clearAllButton().isEnabled());
    EXPECT_TRUE (MidiControl (*processor, "", "", processor->midiControl.file()).bindings.contains (74));

    click (page.clearAllButton());
    ASSERT_TRUE (pumpUntil ([&] { return page.assignments().empty(); }));
    EXPECT_TRUE (processor->midiControl.bindings.empty());
    EXPECT_FALSE (page.clearAllButton().isEnabled());
    EXPECT_TRUE (MidiControl (*processor, "", "", processor->midiControl.file()).bindings.empty());
}

TEST_F (PanelParts, TheStripInThePanelShowsAMutateAtWorkAndItsStepWithoutBeingAsked)
{
    auto& strip = part<MutatorStrip>();
    ASSERT_TRUE (ready (strip));
    click (strip.mutateButton());
    EXPECT_EQ (strip.mutateButton().getButtonText(), kEllipsis);
    EXPECT_FALSE (strip.mutateButton().isEnabled());

    // Only the panel's 10 Hz timer refreshes the strip from here on.
    bool sawSearch = false;
    ASSERT_TRUE (pumpUntil (
        [&] {
            sawSearch = sawSearch || strip.status() == "searching for a new sound" + kEllipsis;
            return strip.mutateButton().isEnabled() && ! processor->bWorker.busy.load();
        },
        kWorkerMs));
    EXPECT_TRUE (sawSearch);
    EXPECT_EQ (strip.mutateButton().getButtonText(), "MUTATE");
    EXPECT_EQ (strip.status(), "layer B: mutated (1 step)");
    EXPECT_TRUE (strip.undoButton().isEnabled());
    EXPECT_TRUE (strip.resetButton().isEnabled());
}

TEST_F (PanelParts, AUserPresetSavedFromThePanelBringsBackEveryKnobAndTheMutatedLayerB)
{
    auto& bar = part<UserPresetBar>();
    auto& strip = part<MutatorStrip>();
    ASSERT_TRUE (ready (strip));
    parameter ("tone").setValueNotifyingHost (0.15f);
    parameter ("b_release").setValueNotifyingHost (0.8f);
    parameter ("dir_dirt").setValueNotifyingHost (1.0f);
    click (strip.mutateButton());
    ASSERT_TRUE (ready (strip));
    const auto mutated = processor->layerBJson();
    ASSERT_FALSE (mutated.empty());
    const auto stored = knobs();

    click (bar.saveButton());
    bar.nameEditor().setText ("Dirty glass", false);
    bar.nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return bar.currentName() == "Dirty glass"; }));

    // Another sound: a starting point, other knobs, layer B back to its preset.
    click (startButton ("CELLO"));
    EXPECT_TRUE (startButton ("CELLO").getToggleState());
    parameter ("b_release").setValueNotifyingHost (0.1f);
    parameter ("dir_dirt").setValueNotifyingHost (0.5f);
    ASSERT_TRUE (pumpUntil ([&strip] { return strip.resetButton().isEnabled(); }));
    click (strip.resetButton());
    ASSERT_TRUE (settled());
    ASSERT_TRUE (processor->layerBJson().empty());

    // The preset is still the current one: choosing it again from the menu loads it again.
    ASSERT_EQ (bar.box().getSelectedId(), 1);
    bar.choose (1);
    ASSERT_TRUE (settled());
    for (const auto& [id, value] : knobs())
        EXPECT_NEAR (value, stored.at (id), 1.0e-6f) << id;
    EXPECT_EQ (processor->layerBJson(), mutated);
    EXPECT_FALSE (startButton ("CELLO").getToggleState());
    EXPECT_TRUE (pumpUntil ([&] { return strip.status() == "layer B: mutated (1 step)"; }));
}
} // namespace
