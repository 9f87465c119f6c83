/*
 * Maps MIDI controllers onto plug-in parameters. push() writes controller events into a fifo, and
 * a 60 Hz timer on the message thread pops them. The timer handles MIDI learn, pickup or jump
 * takeover and host change gestures, and closes gestures that have gone quiet. Bindings and the
 * channel, bend, tune and takeover settings are read from the settings file once at construction.
 * Every change rewrites the file through a private sibling and a rename.
 */
#include "plugin/MidiControl.h"

#include "plugin/WholeXml.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace
{
constexpr int kHighestLearnable = 119; // 120 … 127 are channel-mode messages
// Normalised distance beyond which the parameter counts as moved by something other than this
// controller.
constexpr float kMovedElsewhere = 0.01f;
// Pickup catches when the controller lands within 0.02 of the parameter, about 2.5 of its 127
// steps.
constexpr float kPickupWindow = 0.02f;
constexpr float kLowestTune = 430.0f;
constexpr float kHighestTune = 450.0f;

// A numeric attribute read as a real number, so that huge texts clamp instead of wrapping;
// `fallback` when it is absent or not finite.
double number (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const double value = element.getStringAttribute (name).getDoubleValue();
    return std::isfinite (value) ? value : fallback;
}

juce::File defaultSettingsFile (const juce::String& makerName, const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile (makerName)
        .getChildFile (productName)
        .getChildFile ("Settings.xml");
}

// A name no other writer, in this process or another, picks at the same time.
juce::File privateSibling (const juce::File& file)
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    return file.getSiblingFile ("." + file.getFileName() + "." + juce::String::toHexString ((juce::int64) random()));
}
} // namespace

// A default-constructed file stands for no path given and selects the per-user settings location.
MidiControl::MidiControl (juce::AudioProcessor& owner, const juce::String& makerName, const juce::String& productName,
                          const juce::File& file)
    : processor (owner),
      settingsFile (file == juce::File() ? defaultSettingsFile (makerName, productName) : file)
{
    // A torn or foreign file leaves the defaults; it is rewritten only when a setting changes.
    if (auto xml = parseWholeXml (settingsFile.loadFileAsString()))
        fromXml (*xml, false);
    startTimerHz (60);
}

MidiControl::~MidiControl()
{
    stopTimer();
}

void MidiControl::push (int cc, int value) noexcept
{
    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        events[(size_t) scope.startIndex1] = { cc, value };
}

bool MidiControl::pop (Ev& ev) noexcept
{
    const auto scope = fifo.read (1);
    if (scope.blockSize1 == 0)
        return false;
    ev = events[(size_t) scope.startIndex1];
    return true;
}

bool MidiControl::accepts (int midiChannel) const noexcept
{
    const auto wanted = channel.load (std::memory_order_relaxed);
    // Channel 0 means any channel, and messages with no valid channel pass too; with channel 3
    // chosen, 3 passes and 5 does not.
    return wanted == 0 || midiChannel < 1 || midiChannel > 16 || midiChannel == wanted;
}

juce::AudioProcessorParameter* MidiControl::find (const juce::String& paramId) const
{
    for (auto* param : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param); withId != nullptr && withId->paramID == paramId)
            return param;
    return nullptr;
}

void MidiControl::handle (Ev ev, double nowMs)
{
    if (ev.cc < 0 || ev.cc > kHighestLearnable)
        return;
    const auto cc = (size_t) ev.cc;
    const int value = std::clamp (ev.value, 0, 127);

    // A learn in progress binds whichever controller arrives first, then handles this same message
    // as an ordinary move.
    if (learnTarget.isNotEmpty())
    {
        assign (ev.cc, std::exchange (learnTarget, {}));
        caught[cc] = true;
        // Taking hold at once: the parameter's present value counts as this controller's own.
        if (const auto* learnt = find (bindings[ev.cc]))
            lastSent[cc] = learnt->getValue();
    }

    const auto binding = bindings.find (ev.cc);
    if (binding == bindings.end())
        return;
    auto* param = find (binding->second);
    if (param == nullptr)
        return;

    const float cur = param->getValue();
    // If 0.50 was sent and automation has since moved the parameter to 0.70, the gap of 0.20
    // releases the hold; with lastTime at 0, the next message then has no previous value for
    // crossing.
    if (std::abs (cur - lastSent[cc]) > kMovedElsewhere)
    {
        // Something else moved the parameter since this controller set it: take hold anew.
        caught[cc] = false;
        lastTime[cc] = 0.0;
        lastSent[cc] = cur;
    }

    const float target = (float) value / 127.0f;
    // In pickup mode, an uncaught controller moves the parameter only once it comes near it or
    // passes across it.
    if (takeover.load() == 1 && ! caught[cc])
    {
        const float previous = (float) lastValue[cc] / 127.0f;
        const bool hadMessage = lastTime[cc] > 0.0;
        lastValue[cc] = value;
        lastTime[cc] = nowMs;
        const bool near = std::abs (target - cur) <= kPickupWindow;
        // Crossing means the previous and new positions lie on opposite sides of the parameter; at
        // 0.50, going from 60 (0.47) to 70 (0.55) gives a negative product and catches.
        const bool crossed = hadMessage && (previous - cur) * (target - cur) <= 0.0f;
        if (! near && ! crossed)
            return;
    }

    caught[cc] = true;
    lastValue[cc] = value;
    lastTime[cc] = nowMs;
    // One gesture stays open per controller, and moving on to another parameter ends the old
    // gesture first.
    if (gestureOpen[cc] != param)
    {
        if (gestureOpen[cc] != nullptr)
            gestureOpen[cc]->endChangeGesture();
        param->beginChangeGesture();
        gestureOpen[cc] = param;
    }
    param->setValueNotifyingHost (target);
    // Read back rather than taken from target, so a parameter that rounds the value is not later
    // seen as moved elsewhere.
    lastSent[cc] = param->getValue();
}

void MidiControl::timerCallback()
{
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    Ev ev;
    while (pop (ev))
        handle (ev, nowMs);
    closeQuietGestures (nowMs);
}

void MidiControl::closeQuietGestures (double nowMs)
{
    for (size_t cc = 0; cc < gestureOpen.size(); ++cc)
        if (gestureOpen[cc] != nullptr && nowMs - lastTime[cc] > kGestureCloseMs)
            std::exchange (gestureOpen[cc], nullptr)->endChangeGesture();
}

void MidiControl::bindWithoutSaving (int cc, const juce::String& paramId)
{
    // A parameter keeps at most one controller and a controller maps to at most one parameter; the
    // new binding starts uncaught.
    std::erase_if (bindings, [&paramId] (const auto& binding) { return binding.second == paramId; });
    bindings[cc] = paramId;
    caught[(size_t) cc] = false;
}

void MidiControl::assign (int cc, const juce::String& paramId)
{
    // Controllers outside 0…119 and empty IDs are ignored without saving.
    if (cc < 0 || cc > kHighestLearnable || paramId.isEmpty())
        return;
    bindWithoutSaving (cc, paramId);
    save();
    sendChangeMessage();
}

void MidiControl::forget (const juce::String& paramId)
{
    std::erase_if (bindings, [&paramId] (const auto& binding) { return binding.second == paramId; });
    save();
    sendChangeMessage();
}

void MidiControl::forgetCC (int cc)
{
    bindings.erase (cc);
    save();
    sendChangeMessage();
}

std::unique_ptr<juce::XmlElement> MidiControl::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("MIDI_SETTINGS");
    xml->setAttribute ("channel", channel.load());
    xml->setAttribute ("bend", bendRange.load());
    xml->setAttribute ("tune", (double) tuneHz.load());
    xml->setAttribute ("takeover", takeover.load() == 1 ? "pickup" : "jump");
    for (const auto& [cc, paramId] : bindings)
    {
        auto* child = xml->createNewChildElement ("CC");
        child->setAttribute ("cc", cc);
        child->setAttribute ("param", paramId);
    }
    return xml;
}

void MidiControl::fromXml (const juce::XmlElement& element, bool saveAfter)
{
    if (! element.hasTagName ("MIDI_SETTINGS"))
        return;

    // Out-of-range channels clamp and fractions truncate, so 20 becomes 16 and 3.7 becomes 3.
    channel = (int) std::clamp (number (element, "channel", 0.0), 0.0, 16.0);
    const double bend = number (element, "bend", 0.0);
    // A bend not exactly in kBends falls back to 0.
    bendRange = std::find (kBends.begin(), kBends.end(), bend) != kBends.end() ? (int) bend : 0;
    tuneHz = (float) std::clamp (number (element, "tune", 440.0), (double) kLowestTune, (double) kHighestTune);
    takeover = element.getStringAttribute ("takeover") == "pickup" ? 1 : 0;

    bindings.clear();
    for (const auto* child : element.getChildWithTagNameIterator ("CC"))
    {
        const double cc = number (*child, "cc", -1.0);
        const auto paramId = child->getStringAttribute ("param");
        // A binding is kept only for a whole number in 0…119 that names an existing parameter; a
        // later entry for the same parameter or controller replaces an earlier one.
        if (cc >= 0.0 && cc <= kHighestLearnable && cc == std::floor (cc) && find (paramId) != nullptr)
            bindWithoutSaving ((int) cc, paramId);
    }
    caught.fill (false);

    if (saveAfter)
        save();
    sendChangeMessage();
}

void MidiControl::save() const
{
    if (settingsFile.getParentDirectory().createDirectory().failed())
        return;

    // Written beside the file, then renamed over it: the rename replaces the file in one step,
    // so instances saving at once never leave a torn or empty file behind.
    const auto temporary = privateSibling (settingsFile);
    {
        juce::FileOutputStream out (temporary);
        if (! out.openedOk())
            return;
        toXml()->writeTo (out);
        out.flush();
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename (temporary.getFullPathName().toStdString(), settingsFile.getFullPathName().toStdString(), error);
    // If the rename fails, the old settings file stays and the temporary file is removed.
    if (error)
        temporary.deleteFile();
}

juce::String MidiControl::nameOf (const juce::String& paramId) const
{
    // Names are cut to 40 characters, and an unknown ID is shown as itself.
    if (const auto* param = find (paramId))
        return param->getName (40);
    return paramId;
}
