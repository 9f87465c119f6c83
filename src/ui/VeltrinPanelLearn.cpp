/*
 * Builds, shows and acts on the MIDI-learn menu of one control. learnMenuFor reads the processor's
 * MIDI-control state (the learn target and the controller bindings) to label the items, learnMenu
 * shows that menu asynchronously beside the control, and learnMenuChosen applies the chosen item
 * to the same state. The callback holds only a weak reference, so a menu still open when the panel
 * is destroyed does nothing.
 */
#include "ui/VeltrinPanel.h"

#include "plugin/VeltrinProcessor.h"

namespace
{
// Ids start at 1 because JUCE reports 0 for a menu dismissed without a choice, which
// learnMenuChosen then ignores.
enum LearnItem
{
    toggleLearn = 1,
    forgetController = 2,
    openSettings = 3
};

// The first controller bound to the parameter, or -1.
int controllerOf (const MidiControl& control, const juce::String& parameterId)
{
    // Bindings are searched in order, so a parameter bound to several controllers shows and
    // forgets only the first.
    for (const auto& [cc, id] : control.bindings)
        if (id == parameterId)
            return cc;
    return -1;
}
} // namespace

juce::PopupMenu VeltrinPanel::learnMenuFor (const juce::String& parameterId) const
{
    const auto& control = processor.midiControl;
    const bool learning = control.learnTarget == parameterId;
    const int cc = controllerOf (control, parameterId);

    juce::PopupMenu menu;
    // A bound parameter gets its controller after two spaces in the header, for example "  (CC
    // 74)" for controller 74.
    menu.addSectionHeader (control.nameOf (parameterId) + (cc >= 0 ? "  (CC " + juce::String (cc) + ")" : juce::String()));
    menu.addItem (toggleLearn, learning ? "Cancel MIDI Learn" : "MIDI Learn");
    if (cc >= 0)
        menu.addItem (forgetController, "Forget CC " + juce::String (cc));
    menu.addSeparator();
    menu.addItem (openSettings, "MIDI settings...");
    return menu;
}

void VeltrinPanel::learnMenuChosen (const juce::String& parameterId, int result)
{
    auto& control = processor.midiControl;
    if (result == toggleLearn)
    {
        // Picking the item again for the current target cancels learning; picking it for another
        // parameter moves learning there. Only the explicit change message tells listeners about
        // the new target.
        control.learnTarget = control.learnTarget == parameterId ? juce::String() : parameterId;
        control.sendChangeMessage();
    }
    else if (result == forgetController)
    {
        control.forget (parameterId);
    }
    else if (result == openSettings)
    {
        showSettings (true);
    }
}

void VeltrinPanel::learnMenu (const juce::String& parameterId)
{
    // Falls back to the panel itself when no control is registered for the parameter.
    auto* target = controlFor (parameterId);
    learnMenuFor (parameterId)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target != nullptr ? target : this),
                        [panel = juce::WeakReference<VeltrinPanel> (this), parameterId] (int result)
                        {
                            if (panel != nullptr)
                                panel->learnMenuChosen (parameterId, result);
                        });
}
