/*
 * Shows a choice parameter as a row of joined toggle buttons. A click on button j sets the
 * parameter to j as one complete gesture. The ParameterAttachment calls show() with every new
 * value, and show() lights only the button whose index equals the rounded value.
 */
#include "ui/Switch.h"

#include "ui/Caption.h"

Switch::Switch (juce::AudioProcessorValueTreeState& parameters, const nyvel::veltrin::Macro& macro)
    : captionText (macro.label)
{
    setTitle (macro.label);
    const int count = static_cast<int> (macro.choices.size());
    for (int j = 0; j < count; ++j)
    {
        auto button = std::make_unique<LearnButton> (juce::String::fromUTF8 (macro.choices[static_cast<size_t> (j)].c_str()));
        // The button never flips itself; its lit state comes only from the parameter through
        // show().
        button->setClickingTogglesState (false);
        // Only inner edges are joined: the first button connects on its right, the last on its
        // left, and a lone button on neither side.
        int edges = 0;
        if (j > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (j < count - 1)
            edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges (edges);
        button->setTooltip (macro.help);
        button->setTitle (juce::String (macro.label) + " " + button->getButtonText());
        button->setToggleable (true);
        button->learn.onRightClick = [this]
        {
            if (onRightClick)
                onRightClick();
        };
        button->onClick = [this, j] { attachment->setValueAsCompleteGesture (static_cast<float> (j)); };
        addAndMakeVisible (*button);
        choiceButtons.push_back (std::move (button));
    }

    auto* parameter = parameters.getParameter (macro.id);
    jassert (parameter != nullptr);
    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) { show (value); });
    // Lights the current choice at once instead of waiting for the first change.
    attachment->sendInitialUpdate();
}

void Switch::show (float value)
{
    // A value that rounds outside 0 … count - 1 lights no button.
    const int chosen = juce::roundToInt (value);
    for (size_t j = 0; j < choiceButtons.size(); ++j)
        choiceButtons[j]->setToggleState (static_cast<int> (j) == chosen, juce::dontSendNotification);
}

void Switch::resized()
{
    if (choiceButtons.empty())
        return;
    const auto below = getLocalBounds().withTrimmedTop (kCaptionHeight);
    // The buttons share the width equally and any remainder is left blank at the right; 100 px
    // with 3 choices gives 33 px each.
    const int width = getWidth() / numChoices();
    const int top = below.getY() + (below.getHeight() - kButtonHeight) / 2;
    for (size_t j = 0; j < choiceButtons.size(); ++j)
        choiceButtons[j]->setBounds (static_cast<int> (j) * width, top, width, kButtonHeight);
}

void Switch::paint (juce::Graphics& g)
{
    drawCaption (g, captionText.toUpperCase(), getLocalBounds().withHeight (std::min (getHeight(), 18)),
                 juce::Font (12.0f, juce::Font::bold).withExtraKerningFactor (0.12f), 1.0f);
}
