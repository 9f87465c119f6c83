/*
 * Routes the mouse events of sliders and buttons through a LearnClick. A right-click or Ctrl-click
 * calls onRightClick and never moves the control. The taken press sets a flag; drags,
 * double-clicks and the release are held back from the normal handling while it stays set. The
 * release clears it. LearnSlider also brackets unmodified arrow-key steps with begin and end
 * callbacks.
 */
#include "ui/LearnControls.h"

bool LearnClick::takePress (const juce::MouseEvent& event)
{
    // Any other press is left to the control's normal handling.
    if (! event.mods.isPopupMenu() && ! event.mods.isCtrlDown())
        return false;
    rightClickInProgress = true;
    if (onRightClick)
        onRightClick();
    return true;
}

bool LearnClick::takeRelease()
{
    // Reports whether the release ends a taken press, and clears the flag so the next plain press
    // works normally.
    const bool taken = rightClickInProgress;
    rightClickInProgress = false;
    return taken;
}

void LearnSlider::mouseDown (const juce::MouseEvent& event)
{
    if (! learn.takePress (event))
        Slider::mouseDown (event);
}

void LearnSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! learn.inProgress())
        Slider::mouseDrag (event);
}

void LearnSlider::mouseUp (const juce::MouseEvent& event)
{
    if (! learn.takeRelease())
        Slider::mouseUp (event);
}

// A fast second right-click arrives as a double-click; it must not reset the knob either.
void LearnSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! learn.inProgress())
        Slider::mouseDoubleClick (event);
}

bool LearnSlider::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Only an arrow key with no modifier counts as a step; everything else goes straight to
    // Slider.
    const bool step = ! key.getModifiers().isAnyModifierKeyDown()
                   && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                       || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey);
    if (! step)
        return Slider::keyPressed (key);
    if (onKeyStepBegin)
        onKeyStepBegin();
    // The end callback runs even when the slider did not use the key, so every begin is matched by
    // an end.
    const bool used = Slider::keyPressed (key);
    if (onKeyStepEnd)
        onKeyStepEnd();
    return used;
}

void LearnButton::mouseDown (const juce::MouseEvent& event)
{
    if (! learn.takePress (event))
        TextButton::mouseDown (event);
}

void LearnButton::mouseDrag (const juce::MouseEvent& event)
{
    if (! learn.inProgress())
        TextButton::mouseDrag (event);
}

void LearnButton::mouseUp (const juce::MouseEvent& event)
{
    if (! learn.takeRelease())
        TextButton::mouseUp (event);
}
