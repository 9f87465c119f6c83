/*
 * Builds the instrument's main panel: macro knobs and switches in titled groups, start buttons,
 * the user preset bar, the layer-B picker and mutator, settings, theme dots and an on-screen
 * keyboard. Controls are made in the constructor through knob and sw, which register each one in
 * controlMap by parameter id and, via addGroup, in groups. resized hands the groups' item kinds to
 * layoutPanel and places each component in the matching returned area. A 10 Hz timer mirrors host
 * notes onto the keyboard and refreshes the mutator only when the layer-B worker's state changes;
 * theme changes go through applyColours.
 */
#include "ui/VeltrinPanel.h"

#include "plugin/VeltrinProcessor.h"
#include "ui/Theme.h"
#include "ui/UserPresetLink.h"
#include "veltrin/Macros.h"
#include "veltrin/Starts.h"

namespace
{

const nyvel::veltrin::Macro& macroOf (const char* id)
{
    const int index = nyvel::veltrin::macroIndex (id);
    // The id must name a macro; the assertion checks that in debug builds.
    jassert (index >= 0);
    return nyvel::veltrin::macros()[static_cast<size_t> (index)];
}

PanelItem itemOf (const Knob& knob)
{
    // Knobs and switches report their own layout kind here, so addGroup ignores the item paired
    // with them.
    return { knob.hasLetter() ? PanelItem::letterKnob : PanelItem::knob, 0 };
}

PanelItem itemOf (const Switch& control)
{
    return { PanelItem::choiceSwitch, control.numChoices() };
}

juce::Rectangle<int> snapped (juce::Rectangle<float> area)
{
    // Rounds each edge to the nearest pixel, so areas sharing a float edge still meet without a
    // gap.
    return area.toNearestIntEdges();
}

} // namespace

VeltrinPanel::VeltrinPanel (VeltrinProcessor& owner)
    : processor (owner),
      keyboard (owner.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      presetBar (owner.parameters, "TEVRA AUDIO", "Nyvel Veltrin"),
      settings (owner.midiControl)
{
    keyboard.setComponentID ("keyboard");
    presetBar.setComponentID ("preset bar");
    gear.setComponentID ("gear");
    panic.setComponentID ("panic");
    settings.setComponentID ("settings");
    themeDots.setComponentID ("theme dots");
    addAndMakeVisible (keyboard);
    addAndMakeVisible (presetBar);
    panic.setTooltip ("PANIC: stops every note at once, sustain pedal included, and silences what is still ringing "
                      "(release, echo, reverb).");
    addAndMakeVisible (panic);
    // Setting the look on the panel reaches every child; the destructor resets it to nullptr.
    setLookAndFeel (&look);

    // Group order and member order here fix both the layout and the tab order set below.
    addGroup ("VOICE", { { &knob ("register", false), {} }, { &knob ("bow", false), {} }, { &knob ("glass", false), {} },
                         { &sw ("octave"), {} } });
    addGroup ("COLOUR", { { &knob ("tone", false), {} }, { &knob ("ensemble", true), {} }, { &knob ("motion", false), {} } });
    addGroup ("SHAPE", { { &knob ("swell", false, "A"), {} }, { &knob ("decay", false, "D"), {} },
                         { &knob ("sustain", false, "S"), {} }, { &knob ("release", false, "R"), {} } });
    picker = std::make_unique<Picker> (processor.parameters);
    picker->setComponentID ("picker");
    addAndMakeVisible (*picker);
    // The picker is neither knob nor switch, so its layout kind is given explicitly.
    addGroup ("LAYER B", { { picker.get(), { PanelItem::picker, 0 } }, { &sw ("b_pitch"), {} },
                           { &knob ("b_attack", true, "A"), {} }, { &knob ("b_decay", true, "D"), {} },
                           { &knob ("b_sustain", true, "S"), {} }, { &knob ("b_release", true, "R"), {} },
                           { &knob ("mix", true), {} } });
    addGroup ("ROOM", { { &knob ("space", true), {} }, { &knob ("volume", false), {} }, { &sw ("mode"), {} } });

    mutator = std::make_unique<Mutator> (processor);
    mutator->setComponentID ("mutator");
    addAndMakeVisible (*mutator);

    const auto& starts = nyvel::veltrin::starts();
    for (size_t i = 0; i < starts.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton> (starts[i].name);
        button->setComponentID ("start " + starts[i].name);
        // Buttons join into one row: with three starts the edges are Right, Left|Right, then Left.
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i + 1 < starts.size())
            edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges (edges);
        button->setToggleable (true);
        button->setTooltip ("Starting point: sets every knob for this kind of sound. Then keep turning.");
        button->onClick = [this, i] { loadStart (static_cast<int> (i)); };
        addAndMakeVisible (*button);
        startButtons.push_back (std::move (button));
    }

    linkUserPresets (presetBar, processor);
    // A user preset replaces the start's sound, so no start button stays lit.
    presetBar.onLoaded = [this]
    {
        for (auto& button : startButtons)
            button->setToggleState (false, juce::dontSendNotification);
        focusKeyboard();
    };

    gear.onClick = [this] { showSettings (! settings.isVisible()); };
    addAndMakeVisible (gear);
    panic.onClick = [this]
    {
        // Only sets the panic flag on the shared MIDI control, then returns focus to the keyboard
        // so computer-key playing continues.
        processor.midiControl.panic = true;
        focusKeyboard();
    };

    addChildComponent (settings);
    settings.onClose = [this] { showSettings (false); };
    settings.onTheme = [this] (int theme)
    {
        veltrin_theme::set (theme, true);
        applyColours();
    };
    // The dots share the settings page's theme handler, so both set the theme and recolour the
    // panel the same way.
    themeDots.onPick = settings.onTheme;
    addAndMakeVisible (themeDots);

    processor.midiControl.addChangeListener (this);
    // Channels below 1 are sent to the keyboard as channel 1.
    keyboard.setMidiChannel (std::max (1, processor.midiControl.channel.load()));
    applyColours();
    // Notes 24 to 95 are six octaves with 42 white keys, which is why resized divides the keyboard
    // width by 42.
    keyboard.setAvailableRange (24, 95);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setKeyPressBaseOctave (4);

    // Tab walks the controls as the panel reads: header left to right, then each group in turn.
    int order = 1;
    for (juce::Component* header : { static_cast<juce::Component*> (&panic), static_cast<juce::Component*> (&gear),
                                     static_cast<juce::Component*> (&presetBar) })
        header->setExplicitFocusOrder (order++);
    for (auto& button : startButtons)
        button->setExplicitFocusOrder (order++);
    // Null group entries are skipped and take no number.
    for (const auto& group : groups)
        for (auto* component : group.components)
            if (component != nullptr)
                component->setExplicitFocusOrder (order++);
    mutator->setExplicitFocusOrder (order++);
    keyboard.setExplicitFocusOrder (order++);

    setSize (kWidth, kHeight);
    startTimerHz (10);
    // Focus is taken after the constructor returns, once the panel can be showing; the weak
    // reference drops the call if the panel was deleted first.
    juce::MessageManager::callAsync ([panel = juce::WeakReference<VeltrinPanel> (this)]
    {
        if (panel != nullptr)
            panel->focusKeyboard();
    });
}

VeltrinPanel::~VeltrinPanel()
{
    // Stops the timer and the listener before the panel is torn down, and detaches the look so no
    // child keeps a pointer to it.
    stopTimer();
    processor.midiControl.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

Knob& VeltrinPanel::knob (const char* id, bool hot, const char* letter)
{
    // Each knob is owned by knobs and listed by id in controlMap, so a right-click on its learn
    // area opens learnMenu for that parameter.
    auto& added = *knobs.emplace_back (std::make_unique<Knob> (processor.parameters, macroOf (id), hot, letter));
    added.setComponentID (id);
    addAndMakeVisible (added);
    const juce::String parameterId (id);
    added.slider.learn.onRightClick = [this, parameterId] { learnMenu (parameterId); };
    controlMap.emplace_back (parameterId, &added);
    return added;
}

Switch& VeltrinPanel::sw (const char* id)
{
    auto& added = *switches.emplace_back (std::make_unique<Switch> (processor.parameters, macroOf (id)));
    added.setComponentID (id);
    addAndMakeVisible (added);
    const juce::String parameterId (id);
    added.onRightClick = [this, parameterId] { learnMenu (parameterId); };
    controlMap.emplace_back (parameterId, &added);
    return added;
}

void VeltrinPanel::addGroup (const char* title, std::vector<std::pair<juce::Component*, PanelItem>> members)
{
    Group group { title, {}, {}, {} };
    for (const auto& [component, item] : members)
    {
        group.components.push_back (component);
        // The kind comes from the component's actual type where possible; the paired PanelItem
        // only counts for other components such as the picker.
        if (auto* asKnob = dynamic_cast<Knob*> (component))
            group.items.push_back (itemOf (*asKnob));
        else if (auto* asSwitch = dynamic_cast<Switch*> (component))
            group.items.push_back (itemOf (*asSwitch));
        else
            group.items.push_back (item);
    }
    groups.push_back (std::move (group));
}

juce::Component* VeltrinPanel::controlFor (const juce::String& parameterId) const
{
    // Linear search: returns the first control registered for the id, or null when none matches.
    for (const auto& [id, component] : controlMap)
        if (id == parameterId)
            return component;
    return nullptr;
}

void VeltrinPanel::focusKeyboard()
{
    // Skipped while the keyboard is not on screen.
    if (keyboard.isShowing())
        keyboard.grabKeyboardFocus();
}

void VeltrinPanel::applyColours()
{
    look.refreshColours();
    // Reads the palette at the current theme index for the keyboard and panic colours that have no
    // general colour identifier.
    const auto& palette = veltrin_theme::palettes()[static_cast<size_t> (veltrin_theme::index())];
    panic.setColour (juce::TextButton::textColourOffId, palette[veltrin_theme::panicText]);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, palette[veltrin_theme::whiteKeys]);
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, palette[veltrin_theme::blackKeys]);
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, palette[veltrin_theme::keyLines]);
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, col::accent().withAlpha (0.85f));
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, col::accent().withAlpha (0.25f));
    keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::black.withAlpha (0.4f));
    for (auto& k : knobs)
        k->applyColours();
    mutator->applyColours();
    settings.applyColours();
    themeDots.repaint();
    // Makes every child re-read its colours from the refreshed look.
    sendLookAndFeelChange();
    repaint();
}

void VeltrinPanel::loadStart (int i)
{
    const auto& starts = nyvel::veltrin::starts();
    if (i < 0 || static_cast<size_t> (i) >= starts.size())
        return;
    for (const auto& [id, value] : starts[static_cast<size_t> (i)].values)
    {
        // Ids with no parameter are skipped.
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            continue;
        const auto& macro = macroOf (id.c_str());
        // Continuous macros store normalised values already; choice macros store the choice value,
        // converted to 0…1 through the parameter's range.
        const float normalised = macro.choices.empty() ? value : parameter->convertTo0to1 (value);
        // Each value is its own begin/set/end gesture so the host records it as one change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
    for (size_t b = 0; b < startButtons.size(); ++b)
        startButtons[b]->setToggleState (static_cast<int> (b) == i, juce::dontSendNotification);
    focusKeyboard();
}

void VeltrinPanel::resized()
{
    // Only the item kinds go to layoutPanel; areas come back in the same group and member order,
    // so groups and area.groups must stay aligned.
    std::vector<std::vector<PanelItem>> items;
    for (const auto& group : groups)
        items.push_back (group.items);
    const auto area = layoutPanel (getLocalBounds().toFloat(), items, static_cast<int> (startButtons.size()),
                                   static_cast<int> (veltrin_theme::palettes().size()));

    for (size_t i = 0; i < startButtons.size(); ++i)
        startButtons[i]->setBounds (snapped (area.starts[i]));
    presetBar.setBounds (snapped (area.presetBar));
    gear.setBounds (snapped (area.gear));
    panic.setBounds (snapped (area.panic));
    settings.setBounds (snapped (area.settings));
    mutator->setBounds (snapped (area.mutator));
    themeDots.setBounds (snapped (area.themeDots));

    keyboard.setBounds (snapped (area.keyboard));
    keyboard.setKeyWidth (area.keyboard.getWidth() / 42.0f);

    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& group = groups[g];
        // A null member gets an area but no component is placed there.
        group.bounds = snapped (area.groups[g].bounds);
        for (size_t c = 0; c < group.components.size(); ++c)
            if (auto* component = group.components[c])
                component->setBounds (snapped (area.groups[g].items[c]));
    }
}

void VeltrinPanel::showSettings (bool open)
{
    settings.setVisible (open);
    // Bringing the page to front also gives it focus; closing hands focus back to the keyboard.
    if (open)
        settings.toFront (true);
    gear.setToggleState (open, juce::dontSendNotification);
    repaint();
    if (! open)
        focusKeyboard();
}

void VeltrinPanel::timerCallback()
{
    processor.keyboardFeed.showHostNotes();

    const auto& worker = processor.bWorker;
    // The worker's flags and counters are sampled into an array so the mutator refreshes only when
    // one of them changed since the last tick, not ten times a second.
    const std::array<int, 4> now { worker.busy.load() ? 1 : 0, worker.mutating.load() ? 1 : 0, worker.steps.load(),
                                   worker.undoDepth.load() };
    if (now == shownWorkerState)
        return;
    shownWorkerState = now;
    mutator->refresh();
}

// The settings page follows the same broadcasts itself while it is open.
void VeltrinPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Follows channel changes broadcast by the MIDI control.
    keyboard.setMidiChannel (std::max (1, processor.midiControl.channel.load()));
    repaint();
}
