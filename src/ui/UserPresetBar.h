#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The user's own sounds as files: one XML file per preset holding every host parameter and,
// when layer B was mutated, its patch. Saves replace files whole; a file that cannot be read as
// a preset is refused before any parameter moves, so a sound is never half loaded.
class UserPresetBar : public juce::Component
{
public:
    // `baseFolder` replaces the user's application-data folder / "Audio/Presets" (tests give one).
    UserPresetBar (juce::AudioProcessorValueTreeState& state, const juce::String& maker, const juce::String& product,
                   const juce::File& baseFolder = {});

    // The mutated layer-B patch to store with a preset (empty when there is none).
    std::function<juce::String()> getExtra;
    // What a loaded preset stored for layer B (empty when it stored nothing).
    std::function<void (const juce::String&)> loadExtra;
    // A stored value as this version reads it: (parameter identifier, value, the file's root).
    std::function<double (const juce::String&, double, const juce::XmlElement&)> mapValue;
    // After a preset was loaded from the list.
    std::function<void()> onLoaded;
    // Shows the preset folder in the system's file browser.
    std::function<void (const juce::File&)> reveal = [] (const juce::File& folder) { folder.revealToUser(); };

    static constexpr int kShowFolderId = 10000;
    static constexpr int kDeleteId = 10001;

    // Reads the folder again and rebuilds the menu around the current preset.
    void refresh();
    // The menu's choice: load, delete or show the folder.
    void picked();
    // A choice from the open menu, also of the preset already selected (which loads it again).
    void choose (int itemId);

    juce::Result load (const juce::File& file);
    bool save (const juce::String& name);
    void commit();
    void editing (bool on);
    bool exists (const juce::String& name) const;
    juce::String nextName() const;
    juce::Array<juce::File> files() const;

    // The file stem a typed name is stored under: legal on every file system we ship for, and
    // short enough in bytes that the file name and its temporary sibling both fit.
    static juce::String fileStem (const juce::String& name);
    // The name shown for a preset file: the name it was saved under, else its file stem.
    static juce::String displayName (const juce::File& file);

    const juce::File& folder() const noexcept { return presetFolder; }
    const juce::String& currentName() const noexcept { return current; }
    // Why the last load from the list was refused (empty after a success).
    const juce::String& problem() const noexcept { return lastProblem; }

    juce::ComboBox& box() noexcept { return presetBox; }
    juce::TextEditor& nameEditor() noexcept { return nameField; }
    juce::TextButton& saveButton() noexcept { return button; }

    void resized() override;

private:
    // JUCE's box reports a menu choice only when it changes the selection; choosing the current
    // preset again has to load it again, back to the saved sound after turning knobs.
    class PresetMenuBox : public juce::ComboBox
    {
    public:
        std::function<void (int)> onChoice;
        void showPopup() override;
    };

    juce::File fileFor (const juce::String& name) const;
    void updateButtonText();
    void tellProblem (const juce::String& message);

    juce::AudioProcessorValueTreeState& parameters;
    const juce::String rootTag;
    const juce::File presetFolder;
    PresetMenuBox presetBox;
    juce::TextEditor nameField;
    juce::TextButton button;
    juce::Array<juce::File> found;
    juce::String current;
    juce::String lastProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetBar)
};
