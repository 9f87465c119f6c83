#pragma once

#include "plugin/MidiControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

// The settings page that lies over the panel: MIDI channel, bend range, master tune, how
// hardware knobs take over, the colour theme, ALL NOTES OFF, and the list of MIDI-learn
// assignments. Every edit goes straight to the MidiControl, which saves the per-user settings
// file and tells every listener; the page follows its broadcasts while it is visible.
class SettingsPage : public juce::Component, public juce::ListBoxModel, private juce::ChangeListener
{
public:
    explicit SettingsPage (MidiControl& control);
    ~SettingsPage() override;

    std::function<void (int)> onTheme;
    std::function<void()> onClose;

    // Shows what the MidiControl holds, without sending anything back to it.
    void refresh();
    void applyColours();

    juce::ComboBox& channelBox() noexcept { return channel; }
    juce::ComboBox& bendBox() noexcept { return bend; }
    juce::ComboBox& takeoverBox() noexcept { return takeover; }
    juce::ComboBox& themeBox() noexcept { return theme; }
    juce::Slider& tuneSlider() noexcept { return tune; }
    juce::TextButton& closeButton() noexcept { return close; }
    juce::TextButton& allNotesOffButton() noexcept { return allNotesOff; }
    juce::TextButton& clearAllButton() noexcept { return clearAll; }
    juce::ListBox& assignmentList() noexcept { return list; }
    const std::vector<std::pair<int, juce::String>>& assignments() const noexcept { return shown; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void changed();

    MidiControl& control;
    juce::ComboBox channel;
    juce::ComboBox bend;
    juce::ComboBox takeover;
    juce::ComboBox theme;
    juce::Slider tune;
    juce::TextButton close;
    juce::TextButton allNotesOff;
    juce::TextButton clearAll;
    juce::ListBox list;
    juce::Rectangle<int> labelColumn;
    juce::Rectangle<int> learnColumn;
    std::vector<juce::Rectangle<int>> labelRows;
    std::vector<std::pair<int, juce::String>> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};
