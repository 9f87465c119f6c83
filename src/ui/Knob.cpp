/*
 * Builds one macro knob: a rotary slider bound to its parameter through a slider attachment, with
 * its caption painted in a 20 px row above it. The caption is the given letter when there is one,
 * else the macro's label. Lettered knobs get a narrower value box and a smaller caption font.
 * Arrow-key steps open and close a change gesture on the parameter around each step.
 */
#include "ui/Knob.h"

#include "ui/Caption.h"
#include "ui/Theme.h"
#include "ui/ValueText.h"

Knob::Knob (juce::AudioProcessorValueTreeState& parameters, const nyvel::veltrin::Macro& macro, bool hot,
            const juce::String& letter)
    : captionText (letter.isNotEmpty() ? letter : juce::String (macro.label)),
      letterCaption (letter.isNotEmpty())
{
    constexpr float pi = juce::MathConstants<float>::pi;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from twelve o'clock: 1.2 pi to 2.8 pi is a 288 degree sweep with its
    // gap centred at the bottom. The knob stops at both ends instead of wrapping.
    slider.setRotaryParameters (1.2f * pi, 2.8f * pi, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, letterCaption ? 64 : 80, 16);
    slider.getProperties().set ("hot", hot);
    slider.setTitle (macro.label);
    slider.setHelpText (macro.help);
    addAndMakeVisible (slider);

    // The raw parameter pointer is captured by the text and key lambdas below, so they rely on the
    // parameter outliving the slider.
    auto* parameter = parameters.getParameter (macro.id);
    jassert (parameter != nullptr);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, macro.id, slider);
    // The attachment installs the parameter's own text; the panel's wording replaces it where it has one.
    const juce::String id (macro.id);
    slider.textFromValueFunction = [id, parameter] (double value)
    {
        // When knobValueText has no wording for this id, the parameter's text for the normalised
        // value is used.
        return knobValueText (id, value).value_or (parameter->getText (parameter->convertTo0to1 (static_cast<float> (value)), 0));
    };
    slider.setDoubleClickReturnValue (true, macro.def);
    slider.setWantsKeyboardFocus (true);
    slider.onKeyStepBegin = [parameter] { parameter->beginChangeGesture(); };
    slider.onKeyStepEnd = [parameter] { parameter->endChangeGesture(); };
    slider.setTooltip (juce::String (macro.help) + "\n(double-click: default value)");
    // Refreshes the value box so the new text function shows at once rather than on the first
    // move.
    slider.updateText();
    applyColours();
}

void Knob::applyColours()
{
    slider.setColour (juce::Slider::textBoxTextColourId, col::dim());
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

void Knob::resized()
{
    // Leaves the caption row free for paint().
    slider.setBounds (getLocalBounds().withTrimmedTop (kCaptionHeight));
}

void Knob::paint (juce::Graphics& g)
{
    const float height = letterCaption ? 11.0f : 12.0f;
    // The caption is upper-cased, at most 18 px tall within the 20 px row, and may squeeze to 60 %
    // of its width.
    drawCaption (g, captionText.toUpperCase(), getLocalBounds().withHeight (std::min (getHeight(), 18)),
                 juce::Font (height, juce::Font::bold).withExtraKerningFactor (0.12f), 0.6f);
}
