#pragma once

#include "ui/Gear.h"
#include "ui/Knob.h"
#include "ui/Mutator.h"
#include "ui/PanelLayout.h"
#include "ui/Picker.h"
#include "ui/SettingsPage.h"
#include "ui/Switch.h"
#include "ui/ThemeDots.h"
#include "ui/UserPresetBar.h"
#include "ui/VeltrinLook.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class VeltrinProcessor;

// The whole editor at its design size, 1860 × 480 units: five groups of knobs and switches, the
// on-screen keyboard and the header. The window around it scales it as a whole. It keeps no
// state of its own: every value lives in the host parameters or the processor.
class VeltrinPanel : public juce::Component, private juce::Timer, private juce::ChangeListener
{
public:
    using Picker = LayerBPicker;
    using Mutator = MutatorStrip;
    using Settings = SettingsPage;

    static constexpr int kWidth = 1860;
    static constexpr int kHeight = 480;

    struct Group
    {
        juce::String title;
        std::vector<juce::Component*> components; // nullptr: a place kept free
        std::vector<PanelItem> items;
        juce::Rectangle<int> bounds;
    };

    explicit VeltrinPanel (VeltrinProcessor& processor);
    ~VeltrinPanel() override;

    // Puts the current theme on everything: look, keyboard, PANIC, knob texts.
    void applyColours();

    // Sets the knobs of starting point i, each as one host edit, and lights its button alone.
    void loadStart (int i);

    // The MIDI-learn menu of the knob or switch that controls `parameterId`.
    void learnMenu (const juce::String& parameterId);

    // Opens or closes the settings page over the panel.
    void showSettings (bool open);

    const std::vector<Group>& groupList() const noexcept { return groups; }

    // The line shown over the header while a control waits for its MIDI controller; empty otherwise.
    juce::String learnBanner() const;

    // The knob or switch registered for a parameter, or nullptr.
    juce::Component* controlFor (const juce::String& parameterId) const;

    // The menu learnMenu shows, for a parameter in the current MIDI-learn state.
    juce::PopupMenu learnMenuFor (const juce::String& parameterId) const;
    // What choosing item `result` of that menu does.
    void learnMenuChosen (const juce::String& parameterId, int result);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    Knob& knob (const char* id, bool hot, const char* letter = "");
    Switch& sw (const char* id);
    void addGroup (const char* title, std::vector<std::pair<juce::Component*, PanelItem>> members);
    void focusKeyboard();
    void paintGroup (juce::Graphics& g, const Group& group) const;
    void paintLearnOverlay (juce::Graphics& g) const;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    VeltrinProcessor& processor;
    VeltrinLook look;
    juce::TooltipWindow tooltipWindow { this, 400 };
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Switch>> switches;
    std::unique_ptr<Picker> picker;
    std::unique_ptr<Mutator> mutator;
    std::vector<Group> groups;
    juce::MidiKeyboardComponent keyboard;
    std::vector<std::unique_ptr<juce::TextButton>> startButtons;
    UserPresetBar presetBar;
    std::vector<std::pair<juce::String, juce::Component*>> controlMap;
    Gear gear;
    juce::TextButton panic { "PANIC" };
    Settings settings;
    ThemeDots themeDots;
    // The worker's state the strip last showed (busy, mutating, steps, undo depth), so that an
    // idle editor does not redraw the strip ten times a second.
    std::array<int, 4> shownWorkerState { -1, -1, -1, -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeltrinPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinPanel)
};
