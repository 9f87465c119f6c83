#pragma once

#include "ui/Knob.h"
#include "ui/PanelLayout.h"
#include "ui/Switch.h"
#include "ui/ThemeDots.h"
#include "ui/VeltrinLook.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <utility>
#include <vector>

class VeltrinProcessor;

// The whole editor at its design size, 1860 × 480 units: five groups of knobs and switches, the
// on-screen keyboard and the header. The window around it scales it as a whole. It keeps no
// state of its own: every value lives in the host parameters or the processor.
class VeltrinPanel : public juce::Component, private juce::ChangeListener
{
public:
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

    const std::vector<Group>& groupList() const noexcept { return groups; }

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

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    VeltrinProcessor& processor;
    VeltrinLook look;
    juce::TooltipWindow tooltipWindow { this, 400 };
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Switch>> switches;
    std::vector<Group> groups;
    juce::MidiKeyboardComponent keyboard;
    std::vector<std::unique_ptr<juce::TextButton>> startButtons;
    std::vector<std::pair<juce::String, juce::Component*>> controlMap;
    juce::TextButton panic { "PANIC" };
    ThemeDots themeDots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeltrinPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinPanel)
};
