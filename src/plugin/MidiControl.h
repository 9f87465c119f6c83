#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>

// The instrument's MIDI settings (channel, bend range, master tune, takeover) and MIDI learn.
// Controller events arrive from the audio thread through a lock-free queue; everything else runs
// on the message thread, in a 60 Hz timer. Settings and bindings live in a per-user file shared
// by every instance, and travel with each project's state as well.
class MidiControl : public juce::Timer, public juce::ChangeBroadcaster
{
public:
    struct Ev
    {
        int cc = 0;
        int value = 0;
    };

    static constexpr int kFifoSize = 1024;
    // The bend ranges offered, in semitones; 0 lets each patch keep its own.
    static constexpr std::array<int, 6> kBends { 0, 2, 5, 7, 12, 24 };

    // `file` empty: the user's application-data folder / "Application Support" / maker / product
    // / "Settings.xml". The settings in that file, if it holds any, are loaded at once.
    MidiControl (juce::AudioProcessor& processor, const juce::String& makerName, const juce::String& productName,
                 const juce::File& file);
    ~MidiControl() override;

    std::atomic<int> channel { 0 };     // 0 = all channels, 1 … 16 = only that one
    std::atomic<int> bendRange { 0 };   // semitones; 0 = each patch keeps its own
    std::atomic<int> takeover { 0 };    // 0 = jump, 1 = pickup
    std::atomic<float> tuneHz { 440.0f };
    std::atomic<bool> panic { false };

    // Message thread only: controller number → parameter identifier, and the parameter waiting
    // for the next controller moved (empty: not learning).
    std::map<int, juce::String> bindings;
    juce::String learnTarget;

    // Audio thread (single producer): queue one controller event; dropped when the queue is full.
    void push (int cc, int value) noexcept;

    // Consumer side (single consumer): take the oldest pending event.
    bool pop (Ev& ev) noexcept;

    // True when a message on `midiChannel` (1 … 16, or 0 for none) should be heard.
    bool accepts (int midiChannel) const noexcept;

    // Applies one controller event: learn, then move the bound parameter (jump or pickup).
    void handle (Ev ev, double nowMs);

    // Drains the queue and closes gestures 250 ms after their controller's last message.
    void timerCallback() override;
    void closeQuietGestures (double nowMs);

    // Binding edits; each saves the settings file and tells listeners.
    void assign (int cc, const juce::String& paramId);
    void forget (const juce::String& paramId);
    void forgetCC (int cc);

    std::unique_ptr<juce::XmlElement> toXml() const;
    // Ignores an element with another tag; repairs every value it reads.
    void fromXml (const juce::XmlElement& element, bool saveAfter);

    // Writes the settings file whole or not at all, so a reader never sees a torn file.
    void save() const;
    const juce::File& file() const noexcept { return settingsFile; }

    // The parameter's display name (at most 40 characters), or the identifier when none has it.
    juce::String nameOf (const juce::String& paramId) const;

private:
    static constexpr double kGestureCloseMs = 250.0;

    juce::AudioProcessorParameter* find (const juce::String& paramId) const;
    void bindWithoutSaving (int cc, const juce::String& paramId);

    juce::AudioProcessor& processor;
    juce::File settingsFile;

    juce::AbstractFifo fifo { kFifoSize };
    std::array<Ev, kFifoSize> events {};

    std::array<bool, 128> caught {};
    std::array<int, 128> lastValue {};
    std::array<float, 128> lastSent {};
    std::array<double, 128> lastTime {};
    // The parameter whose change gesture a controller holds open, so that the gesture is closed
    // on that parameter even if the binding changed meanwhile.
    std::array<juce::AudioProcessorParameter*, 128> gestureOpen {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiControl)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControl)
};
