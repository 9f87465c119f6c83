/*
 * Exercises the editor's panel controls through EditorFixture: knob texts and captions,
 * right-click learn requests, switch lights, host gestures, starting points, panic, the keyboard,
 * themes and focus order. Controls are looked up with child and parameters with parameter.
 * GestureCounter counts begun and ended gestures and the value changes inside and outside them.
 * Anything that reaches the panel through a posted message or another thread is waited for with
 * pumpUntil.
 */
#include "EditorFixture.h"
#include "GestureCounter.h"
#include "Mouse.h"

#include "ui/Knob.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/UserPresetBar.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using PanelControls = EditorFixture;

// Returns the lit button's index when exactly one is lit, and otherwise -1 - count: -1 with none
// lit, -3 with two. A wrong count can therefore never equal a valid index.
int litButton (const Switch& control)
{
    int lit = -1;
    int count = 0;
    for (size_t j = 0; j < control.buttons().size(); ++j)
        if (control.buttons()[j]->getToggleState())
        {
            lit = static_cast<int> (j);
            ++count;
        }
    return count == 1 ? lit : -1 - count;
}

TEST_F (PanelControls, KnobTextBoxesSpeakThePanelsWording)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Each case sets a host value and reads the knob's text for it. For example, mix at 0.5 reads
    // as an even A/B split, and release at 0 reads as 50 ms.
    const Case cases[] { { "mix", 0.0f, "A" },          { "mix", 0.5f, "A 50 | 50 B" }, { "b_sustain", 1.0f, "+100 %" },
                         { "release", 0.0f, "50 ms" },   { "register", 0.5f, "8' + 4'" }, { "tone", 0.45f, "45" } };
    for (const auto& c : cases)
    {
        parameter (c.id).setValueNotifyingHost (c.value);
        auto& slider = child<Knob> (c.id).slider;
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << c.id;
    }
}

TEST_F (PanelControls, KnobCaptionsAndHotArcsFollowTheDesign)
{
    EXPECT_EQ (child<Knob> ("swell").caption(), "A");
    EXPECT_TRUE (child<Knob> ("swell").hasLetter());
    EXPECT_EQ (child<Knob> ("ensemble").caption(), "Ensemble");
    // The hot property must be set on these seven knobs and cleared on the ten below.
    for (const char* id : { "ensemble", "b_attack", "b_decay", "b_sustain", "b_release", "mix", "space" })
        EXPECT_TRUE (static_cast<bool> (child<Knob> (id).slider.getProperties()["hot"])) << id;
    for (const char* id : { "register", "bow", "glass", "tone", "motion", "swell", "decay", "sustain", "release", "volume" })
        EXPECT_FALSE (static_cast<bool> (child<Knob> (id).slider.getProperties()["hot"])) << id;
}

// The menu itself needs a display: the on-screen tests open it. Here the request is counted.
TEST_F (PanelControls, RightClickOrCtrlClickAsksForTheLearnMenuWithoutMovingTheKnob)
{
    auto& slider = child<Knob> ("tone").slider;
    ASSERT_TRUE (slider.learn.onRightClick != nullptr);
    int asked = 0;
    slider.learn.onRightClick = [&] { ++asked; };
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto above = centre.translated (0.0f, -80.0f);
    const juce::ModifierKeys ways[] { juce::ModifierKeys::rightButtonModifier,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) };
    // Both the right button and Ctrl with the left button count as a right click. The 80 px upward
    // drag must leave the value unchanged and ask for the menu once.
    for (const auto& way : ways)
    {
        const float before = parameter ("tone").getValue();
        const int askedBefore = asked;
        dragOn (slider, centre, above, way);
        EXPECT_EQ (parameter ("tone").getValue(), before) << way.getRawFlags();
        EXPECT_EQ (asked, askedBefore + 1) << way.getRawFlags();
    }
    // A quick second right-click arrives as a double-click: it must not reset the knob either.
    parameter ("tone").setValueNotifyingHost (0.8f);
    // Down, double-click and up with a count of 2, as JUCE delivers a quick second click; the up
    // carries no buttons.
    slider.mouseDown (mouseAt (slider, centre, juce::ModifierKeys::rightButtonModifier));
    slider.mouseDoubleClick (mouseAt (slider, centre, juce::ModifierKeys::rightButtonModifier, centre, 2));
    slider.mouseUp (mouseAt (slider, centre, {}, centre, 2));
    EXPECT_NEAR (parameter ("tone").getValue(), 0.8f, 1e-6f);

    // The same drag with the plain left button does move it: the checks above would notice.
    dragOn (slider, centre, above, juce::ModifierKeys::leftButtonModifier);
    // A left drag of 80 px up from 0.8 must raise the value past 0.85 without asking for the menu.
    // The three requests come from the two ways plus the double-click's down.
    EXPECT_GT (parameter ("tone").getValue(), 0.85f);
    EXPECT_EQ (asked, 3);
}

TEST_F (PanelControls, RightClickOnASwitchAsksForTheLearnMenuWithoutChangingTheChoice)
{
    auto& octave = child<Switch> ("octave");
    ASSERT_TRUE (octave.onRightClick != nullptr);
    int asked = 0;
    octave.onRightClick = [&] { ++asked; };
    auto& first = *octave.buttons()[0];
    const float before = parameter ("octave").getValue();
    const auto middle = first.getLocalBounds().getCentre().toFloat();
    // A right press and release in place on the first button; the pump delivers anything the
    // switch posts before the choice is checked.
    dragOn (first, middle, middle, juce::ModifierKeys::rightButtonModifier);
    pumpFor (20);
    EXPECT_EQ (parameter ("octave").getValue(), before);
    EXPECT_EQ (asked, 1);
}

TEST_F (PanelControls, ExactlyOneButtonIsLitAfterAnyHostChange)
{
    for (const char* id : { "octave", "b_pitch", "mode" })
    {
        auto& control = child<Switch> (id);
        auto& param = parameter (id);
        // The number of choices comes from the macro table entry for this ID, and the switch must
        // have one button per choice.
        const int choices = static_cast<int> (nyvel::veltrin::macros()[static_cast<size_t> (nyvel::veltrin::macroIndex (id))].choices.size());
        ASSERT_EQ (control.numChoices(), choices) << id;
        for (int j = 0; j < choices; ++j)
        {
            // Each index is written through convertTo0to1 and must light exactly that button at
            // once, on this thread.
            param.setValueNotifyingHost (param.convertTo0to1 (static_cast<float> (j)));
            EXPECT_EQ (litButton (control), j) << id;
        }
        // A host automating from its own thread: the switch follows on the message thread.
        std::thread host ([&param] { param.setValueNotifyingHost (0.0f); });
        host.join();
        EXPECT_TRUE (pumpUntil ([&] { return litButton (control) == 0; })) << id;
        // Between choices (a host writing a raw normalised value) the nearest choice is lit.
        param.setValueNotifyingHost (0.49f);
        // The expected button is the parameter's own rounding of 0.49 to an index, so the check
        // holds for any number of choices.
        EXPECT_EQ (litButton (control), juce::roundToInt (param.convertFrom0to1 (0.49f))) << id;
    }
}

TEST_F (PanelControls, ClickingAChoiceIsOneCompleteHostEdit)
{
    auto& mode = child<Switch> ("mode");
    GestureCounter gestures (parameter ("mode"));
    mode.buttons()[0]->triggerClick();
    // triggerClick is posted, so the end of the gesture is waited for before the counts are read.
    ASSERT_TRUE (pumpUntil ([&] { return gestures.ended == 1; }));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.changesOutsideGestures, 0);
    EXPECT_EQ (litButton (mode), 0);
    EXPECT_EQ (parameter ("mode").getCurrentValueAsText(), "Mono");
}

TEST_F (PanelControls, ArrowKeysStepAFocusedKnobAsHostEdits)
{
    auto& slider = child<Knob> ("space").slider;
    GestureCounter gestures (parameter ("space"));
    const double before = slider.getValue();
    // Each arrow key steps by 0.01 as its own gesture. Up, then left twice, gives three gestures
    // and ends 0.01 below the start.
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (slider.getValue(), before + 0.01, 1e-6);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_NEAR (slider.getValue(), before - 0.01, 1e-6);
    EXPECT_EQ (gestures.begun, 3);
    EXPECT_EQ (gestures.ended, 3);
    EXPECT_EQ (gestures.changesOutsideGestures, 0);
    EXPECT_GT (gestures.changesInsideGestures, 0);
    // An unhandled key returns false and starts no gesture, so begun stays at 3.
    EXPECT_FALSE (slider.keyPressed (juce::KeyPress ('x'))) << "other keys are left to the keyboard";
    EXPECT_EQ (gestures.begun, 3);
}

TEST_F (PanelControls, StartingPointSetsItsKnobsAndLightsItsButtonAlone)
{
    parameter ("decay").setValueNotifyingHost (0.9f);
    parameter ("mix").setValueNotifyingHost (0.6f);
    GestureCounter registerGestures (parameter ("register"));

    // Starting point 3 is CELLO. It sets register to 0.1 and octave to -1 within one gesture on
    // register, and leaves decay and mix as the host set them.
    panel().loadStart (3);
    EXPECT_NEAR (parameter ("register").getValue(), 0.1f, 1e-6f);
    EXPECT_EQ (parameter ("octave").getCurrentValueAsText(), "-1");
    EXPECT_NEAR (parameter ("decay").getValue(), 0.9f, 1e-6f);
    EXPECT_NEAR (parameter ("mix").getValue(), 0.6f, 1e-6f);
    EXPECT_EQ (registerGestures.begun, 1);
    EXPECT_EQ (registerGestures.ended, 1);
    EXPECT_EQ (registerGestures.changesOutsideGestures, 0);

    const char* names[] { "STRINGS", "PAD", "GLASS", "CELLO" };
    // Joins the names of the lit starting-point buttons, so one lit button reads as its name alone
    // and none reads as an empty string.
    auto lit = [&]
    {
        juce::StringArray on;
        for (const char* name : names)
            if (child<juce::TextButton> (juce::String ("start ") + name).getToggleState())
                on.add (name);
        return on.joinIntoString (",");
    };
    EXPECT_EQ (lit(), "CELLO");
    child<juce::TextButton> ("start PAD").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return lit() == "PAD"; }));
    EXPECT_EQ (parameter ("octave").getCurrentValueAsText(), "0");

    // A user preset replaces the starting point: none stays lit.
    auto& bar = child<UserPresetBar> ("preset bar");
    ASSERT_TRUE (bar.onLoaded != nullptr);
    // Calls the bar's load callback directly, as loading a user preset would.
    bar.onLoaded();
    EXPECT_EQ (lit(), "");
}

TEST_F (PanelControls, PanicRaisesTheFlagTheAudioThreadTakes)
{
    processor->midiControl.panic = false;
    child<juce::TextButton> ("panic").triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return processor->midiControl.panic.load(); }));
}

TEST_F (PanelControls, TheKeyboardLightsTheKeysTheHostPlaysAndDarkensThemOnRelease)
{
    // processBlock is what feeds keyboardState. The processor is prepared, then a note on and a
    // note off are sent at sample 5 of a 128-sample block, and each change is waited for.
    processor->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    auto play = [&] (const juce::MidiMessage& message) {
        juce::MidiBuffer midi;
        midi.addEvent (message, 5);
        processor->processBlock (buffer, midi);
    };

    play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    EXPECT_TRUE (pumpUntil ([&] { return processor->keyboardState.isNoteOn (1, 64); }));
    play (juce::MidiMessage::noteOff (1, 64));
    EXPECT_TRUE (pumpUntil ([&] { return ! processor->keyboardState.isNoteOn (1, 64); }));
    processor->releaseResources();
}

TEST_F (PanelControls, PickedThemeRecoloursThePanelAndTheNextEditorOpensInIt)
{
    auto& dots = child<ThemeDots> ("theme dots");
    // The test expects this press to pick the third palette, index 2, named Walnut, and to save
    // that name to the theme file.
    dots.mouseDown (mouseAt (dots, { 60.0f, 32.0f }));
    EXPECT_EQ (veltrin_theme::index(), 2);
    EXPECT_EQ (veltrin_theme::file().loadFileAsString(), "Walnut");
    const auto& walnut = veltrin_theme::palettes()[2];
    EXPECT_EQ (child<juce::TextButton> ("panic").findColour (juce::TextButton::textColourOffId), walnut[veltrin_theme::panicText]);
    EXPECT_EQ (child<juce::MidiKeyboardComponent> ("keyboard").findColour (juce::MidiKeyboardComponent::whiteNoteColourId),
               walnut[veltrin_theme::whiteKeys]);

    // A newly opened editor must start in the saved theme: the panic text colour and the
    // background pixel at (4, 470) must both match Walnut.
    openEditor();
    EXPECT_EQ (child<juce::TextButton> ("panic").findColour (juce::TextButton::textColourOffId), walnut[veltrin_theme::panicText]);
    const auto image = snapshot();
    EXPECT_EQ (image.getPixelAt (4, 470), walnut[veltrin_theme::bg]);
}

TEST_F (PanelControls, TabWalksTheHeaderThenEachCardInOrderThenTheKeyboard)
{
    const auto order = panel().createKeyboardFocusTraverser()->getAllComponents (&panel());
    // Finds the position of the component, or of its first descendant, in the traversal order. It
    // returns -1 when neither appears, which fails the rising-position check.
    auto position = [&] (juce::Component& c)
    {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == &c || c.isParentOf (order[i]))
                return static_cast<int> (i);
        return -1;
    };
    std::vector<juce::Component*> expected { &child<juce::Component> ("panic"), &child<juce::Component> ("gear"),
                                             &child<juce::Component> ("preset bar") };
    for (const char* name : { "STRINGS", "PAD", "GLASS", "CELLO" })
        expected.push_back (&child<juce::Component> (juce::String ("start ") + name));
    for (const auto& group : panel().groupList())
        for (auto* component : group.components)
            expected.push_back (component);
    expected.push_back (&child<juce::Component> ("mutator"));
    expected.push_back (&child<juce::Component> ("keyboard"));

    // The header, the starting points, each group's components in group order, the mutator and the
    // keyboard must appear at strictly rising positions.
    int previous = -1;
    for (auto* component : expected)
    {
        const int at = position (*component);
        EXPECT_GT (at, previous) << component->getComponentID() << " " << component->getTitle();
        previous = at;
    }
}

} // namespace
