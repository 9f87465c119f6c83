/*
 * Builds and lays out the MUTATE strip. Five axes each get a pair of toggle buttons driven by a
 * "dir_" choice parameter through a ParameterAttachment, and the AMOUNT bar is bound to
 * "b_amount". MUTATE, UNDO and RESET post a job kind, with the current layer-B choice, to the
 * processor's bWorker. refresh() then reads the worker's atomic flags to enable buttons and word
 * the status line, so it must be called again whenever those flags may have changed.
 */
#include "ui/Mutator.h"

#include "ui/Theme.h"

#include <array>
#include <cmath>

namespace
{
// One MUTATE axis: its parameter suffix, the labels for each side, which side sits on the left,
// and the text for its tooltip.
struct Axis
{
    const char* id;
    const char* plus;
    const char* minus;
    bool plusOnLeft;
    const char* description;
};

// In the order of the "dir_" parameters and of the worker's directions. Which side is on the
// left alternates so that neighbouring pairs read as opposites of each other.
constexpr std::array<Axis, 5> kAxes { {
    { "bright", "BRIGHT", "DARK", true, "brighter / darker" },
    { "len", "LONG", "SHORT", false, "shorter / longer (release, sustain)" },
    { "move", "MOVING", "STATIC", true, "more motion / calmer" },
    { "aggr", "AGGRESSIVE", "SOFT", false, "softer / harder attack" },
    { "dirt", "DIRTY", "CLEAN", true, "dirtier / cleaner" },
} };

// Values of a "dir_" parameter: 0 lights the minus side, 1 lights neither, 2 lights the plus side.
constexpr int kOff = 1;
constexpr int kPlus = 2;
constexpr int kMinus = 0;
// The AMOUNT reset value, matching the 30 % named in its tooltip.
constexpr double kDefaultAmount = 0.3;
constexpr int kRowHeight = 34;
constexpr int kAmountWidth = 150;
} // namespace

MutatorStrip::MutatorStrip (VeltrinProcessor& owner)
    : processor (owner), mutate ("MUTATE"), undo ("UNDO"), reset ("RESET")
{
    auto& state = processor.parameters;

    // A flat bar with the value text drawn over the fill instead of a separate box.
    amount.setSliderStyle (juce::Slider::LinearBar);
    amount.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    applyColours();
    amountAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, "b_amount", amount);
    // After the attachment, which installs the parameter's own texts.
    amount.textFromValueFunction = [] (double value) {
        // Shows the value as a whole percentage: 0.3 becomes "AMOUNT  30 %".
        return "AMOUNT  " + juce::String ((int) std::nearbyint (100.0 * value)) + " %";
    };
    amount.valueFromTextFunction = [] (const juce::String& text) {
        // Keeps only digits and dots and divides by 100, so "45 %" or "AMOUNT  45 %" gives 0.45.
        return text.retainCharacters ("0123456789.").getDoubleValue() / 100.0;
    };
    // A double-click, or a single click with Alt, puts AMOUNT back to 0.3.
    amount.setDoubleClickReturnValue (true, kDefaultAmount, juce::ModifierKeys::altModifier);
    amount.setTooltip ("AMOUNT: how far one MUTATE goes (default 30 %).");
    amount.updateText();
    addAndMakeVisible (amount);

    for (const auto& axis : kAxes)
    {
        auto& param = *state.getParameter (juce::String ("dir_") + axis.id);
        auto plus = std::make_unique<juce::TextButton> (axis.plus);
        auto minus = std::make_unique<juce::TextButton> (axis.minus);
        auto* plusButton = plus.get();
        auto* minusButton = minus.get();
        // The parameter drives both buttons. Its value is rounded to a choice; above 1 lights plus
        // and at 0 or below lights minus, so 1 leaves both dark.
        auto attachment = std::make_unique<juce::ParameterAttachment> (
            param,
            [plusButton, minusButton] (float value) {
                const int k = juce::roundToInt (value);
                plusButton->setToggleState (k > kOff, juce::dontSendNotification);
                minusButton->setToggleState (k <= kMinus, juce::dontSendNotification);
            });
        // A button shows the parameter, never its own click: the lit side switches off, the
        // other side takes over, in one gesture the host records as one change.
        auto* link = attachment.get();
        // A lit button sets the parameter to off; an unlit one sets its own side. The callback
        // then darkens the other side, so only one side is ever lit.
        plusButton->onClick = [plusButton, link] { link->setValueAsCompleteGesture (plusButton->getToggleState() ? kOff : kPlus); };
        minusButton->onClick = [minusButton, link] { link->setValueAsCompleteGesture (minusButton->getToggleState() ? kOff : kMinus); };

        const auto tooltip = juce::String ("MUTATE direction: ") + axis.description
                             + ". Click again to turn it off. Several axes can be on at once.";
        // Screen order follows plusOnLeft; the connected edges draw the pair as one joined
        // control.
        auto left = axis.plusOnLeft ? std::move (plus) : std::move (minus);
        auto right = axis.plusOnLeft ? std::move (minus) : std::move (plus);
        left->setConnectedEdges (juce::Button::ConnectedOnRight);
        right->setConnectedEdges (juce::Button::ConnectedOnLeft);
        for (auto* button : { left.get(), right.get() })
        {
            button->setTooltip (tooltip);
            addAndMakeVisible (*button);
        }
        // Stored left then right per axis, the order directionButton(i) exposes.
        directionButtons.push_back (std::move (left));
        directionButtons.push_back (std::move (right));
        // Lights the buttons from the parameter's current value before the strip is first shown.
        attachment->sendInitialUpdate();
        // The attachment is kept alive here because its callback holds raw pointers to the two
        // buttons.
        directionAttachments.push_back (std::move (attachment));
    }

    mutate.getProperties().set ("big", true);
    mutate.setTooltip ("MUTATE: a new variation of the layer B sound in the chosen directions (it listens to candidates "
                       "and picks the best). Each click goes further.");
    undo.setTooltip ("UNDO: layer B back by one MUTATE (or RESET).");
    reset.setTooltip ("RESET: layer B back to the preset as it was loaded (UNDO takes it back).");
    mutate.onClick = [this] { post (BWorker::mutate); };
    undo.onClick = [this] { post (BWorker::undo); };
    reset.onClick = [this] { post (BWorker::reset); };
    addAndMakeVisible (mutate);
    addAndMakeVisible (undo);
    addAndMakeVisible (reset);
    refresh();
}

// directionAttachments is declared after directionButtons, so the attachments are destroyed first
// and no callback reaches a deleted button.
MutatorStrip::~MutatorStrip() = default;

void MutatorStrip::applyColours()
{
    amount.setColour (juce::Slider::trackColourId, col::hot().withAlpha (0.45f));
    amount.setColour (juce::Slider::backgroundColourId, col::track());
    amount.setColour (juce::Slider::textBoxTextColourId, col::text());
    amount.setColour (juce::Slider::thumbColourId, col::hot());
    repaint();
}

// Only the job kind and the layer-B choice are sent. layer_b's normalised value is converted back
// to its choice number and rounded.
void MutatorStrip::post (int kind)
{
    // The worker reads AMOUNT and the directions itself when it runs the job.
    const auto& layerB = *processor.parameters.getParameter ("layer_b");
    processor.bWorker.post ({ kind, juce::roundToInt (layerB.convertFrom0to1 (layerB.getValue())), {} });
    // Refreshes right away so the buttons show whatever the worker's flags say after posting.
    refresh();
}

// MUTATE is off while the worker is busy. UNDO also needs an undo depth above zero, and RESET a
// step count above zero.
void MutatorStrip::refresh()
{
    const auto& worker = processor.bWorker;
    const bool busy = worker.busy.load();
    mutate.setEnabled (! busy);
    undo.setEnabled (! busy && worker.undoDepth.load() > 0);
    reset.setEnabled (! busy && worker.steps.load() > 0);
    mutate.setButtonText (busy ? juce::String::fromUTF8 ("\xe2\x80\xa6") : juce::String ("MUTATE"));
    repaint();
}

// Picked in order of priority: a running search, then any other busy job, then the step count,
// then the unmutated preset. For example, steps of 1 gives "layer B: mutated (1 step)".
juce::String MutatorStrip::status() const
{
    const auto& worker = processor.bWorker;
    if (worker.mutating.load())
        return juce::String::fromUTF8 ("searching for a new sound\xe2\x80\xa6");
    if (worker.busy.load())
        return juce::String::fromUTF8 ("loading layer B\xe2\x80\xa6");
    if (const int steps = worker.steps.load(); steps != 0)
        return "layer B: mutated (" + juce::String (steps) + (steps == 1 ? " step)" : " steps)");
    return "layer B: original preset";
}

void MutatorStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const int w = getWidth();
    // The title row is at most 30 px tall. The dot, the title and the status are centred
    // vertically in it.
    const int line = juce::jmin (getHeight(), 30);
    g.setColour (col::card());
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (col::cardEdge());
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    g.setColour (col::hot());
    g.fillEllipse (18.0f, (float) (line / 2 - 3), 6.0f, 6.0f);

    g.setColour (col::text().withAlpha (0.8f));
    g.setFont (juce::Font (12.0f, juce::Font::bold).withExtraKerningFactor (0.25f));
    // The title starts at x 32, past the dot at x 18; on a very narrow strip its width drops to
    // zero.
    g.drawText ("MUTATE", 32, 0, w - 36 < 15 ? 0 : w - 50, line, juce::Justification::centredLeft, false);

    g.setColour (col::dim().withAlpha (0.8f));
    g.setFont (juce::Font (11.5f, juce::Font::italic));
    // The status is right-aligned within the 18 px margins and cut with an ellipsis when it does
    // not fit.
    g.drawText (status(), 18, 0, juce::jmax (w - 36, 0), line, juce::Justification::centredRight, true);
}

void MutatorStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // f is the inner width between 16 px margins, and end is its right edge.
    const int f = juce::jmax (w - 32, 0);
    // A strip under 45 px tall puts the row at 17. A taller one centres it below a 34 px title: at
    // height 96, top is 34 + 9 = 43.
    const int top = h < 45 ? 17 : 34 + (h - 78) / 2;
    const int end = 16 + f;

    const int slider = juce::jmin (f, kAmountWidth);
    // AMOUNT keeps its 150 px width but is centred on the narrower space it is given. With f = 100
    // it starts at 16 - 25 = -9.
    amount.setBounds (16 - (kAmountWidth - slider) / 2, top, kAmountWidth, kRowHeight);
    const int g = juce::jmin (f - slider, 14);
    const int o = f - slider - g;

    // The right block, at most 360 px, holds MUTATE, UNDO and RESET right to left. RESET is up to
    // 90 px, with an 8 px gap before UNDO (up to 90 px) and 14 px before it for MUTATE. With f =
    // 1000, MUTATE is 158 px at end - 360, UNDO starts at end - 188, and RESET at end - 90.
    const int r = juce::jmin (o, 90);
    reset.setBounds (end - r, top, r, kRowHeight);
    const int m = juce::jmin (o, 360);
    const int q = m - r - juce::jmin (m - r, 8);
    const int undoWidth = juce::jmin (q, 90);
    undo.setBounds (end - m + q - undoWidth, top, undoWidth, kRowHeight);
    const int rest = q - undoWidth;
    mutate.setBounds (end - m, top, rest - juce::jmin (rest, 14), kRowHeight);

    const int pairs = (int) directionButtons.size() / 2;
    if (pairs < 1)
        return;
    // The pairs share the space between AMOUNT and the right block, less a 14 px gap. With f =
    // 1000 that is 462 px, so five pairs get (462 - 60 + 12) / 5 = 82 px each with 12 px between
    // them.
    int v = (o - m) - juce::jmin (o - m, 14);
    const int pairWidth = (v - 12 * pairs + 12) / (pairs < 2 ? 1 : pairs);
    const int half = pairWidth / 2;
    int x = 16 + slider + g;
    for (int p = 0; p < pairs; ++p)
    {
        // Each pair and gap is taken from what is left of v, so on a short strip the last pairs
        // shrink and then vanish rather than overlap.
        const int d = juce::jmin (v, pairWidth);
        v -= d;
        const int gap = juce::jmin (v, 12);
        const int leftWidth = juce::jmin (d, half);
        directionButtons[(size_t) (2 * p)]->setBounds (x, top, leftWidth, kRowHeight);
        directionButtons[(size_t) (2 * p + 1)]->setBounds (x + leftWidth, top, d - leftWidth, kRowHeight);
        x += d + gap;
        v -= gap;
    }
}
