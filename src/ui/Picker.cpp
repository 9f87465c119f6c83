/*
 * Shows the layer-B preset as a combo box bound to the "layer_b" choice parameter, with arrows on
 * either side to step through the list. The title is painted above the box and the selected
 * preset's category below it. The presets are put in submenus by category, in list order, with
 * each item's id one above its index. Every change of selection repaints so the category line
 * follows.
 */
#include "ui/Picker.h"

#include "ui/Theme.h"
#include "veltrin/FmPresets.h"

LayerBPicker::LayerBPicker (juce::AudioProcessorValueTreeState& state)
    : previous (juce::String::fromUTF8 ("\xe2\x80\xb9")), next (juce::String::fromUTF8 ("\xe2\x80\xba"))
{
    // Item i + 1 is preset i, which is also choice i of "layer_b": the attachment maps menu
    // positions to choices, so the menu keeps the list's order and only groups it.
    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    auto* root = presetBox.getRootMenu();
    juce::String category;
    juce::PopupMenu pending;
    // Adds the collected items as a submenu under the current category, then starts a new one. The
    // first call has nothing collected and adds nothing. Only neighbouring presets are grouped, so
    // a category that appears again later gets a second submenu of the same name.
    const auto flush = [&] {
        if (pending.getNumItems() > 0)
            root->addSubMenu (category, pending);
        pending = {};
    };
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto cat = juce::String::fromUTF8 (presets[i].cat.c_str());
        if (cat != category)
        {
            flush();
            category = cat;
        }
        // ComboBox item ids must be non-zero, hence the + 1.
        pending.addItem ((int) i + 1, juce::String::fromUTF8 (presets[i].name.c_str()));
    }
    flush();

    presetBox.setJustificationType (juce::Justification::centred);
    presetBox.setTooltip ("Layer B: any old Nyvel preset (full FM with the matrix). The Mix knob blends it with the strings.");
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*state.getParameter ("layer_b"), presetBox);
    presetBox.onChange = [this] { repaint(); };

    for (auto* arrow : { &previous, &next })
        arrow->setTooltip ("Previous / next layer B preset");
    previous.setConnectedEdges (juce::Button::ConnectedOnRight);
    next.setConnectedEdges (juce::Button::ConnectedOnLeft);
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };

    addAndMakeVisible (presetBox);
    addAndMakeVisible (previous);
    addAndMakeVisible (next);
}

void LayerBPicker::step (int by)
{
    const int n = presetBox.getNumItems();
    if (n <= 0)
        return;
    const int current = presetBox.getSelectedItemIndex();
    // Asynchronous like a menu choice, so the attachment sends it to the host as one gesture.
    presetBox.setSelectedItemIndex (((current + by) % n + n) % n, juce::sendNotificationAsync);
}

void LayerBPicker::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The top 24 px are left for the title; the row below is at most 34 px tall.
    const int rowHeight = juce::jmin (juce::jmax (h - 24, 0), 34);
    const int a = juce::jmin (w, 26);
    const int b = juce::jmin (w - a, 26);
    previous.setBounds (0, 24, a, rowHeight);
    next.setBounds (w - b, 24, b, rowHeight);
    // The arrows are up to 26 px each at the edges, with the box between them and 3 px gaps.
    presetBox.setBounds (a + 3, 24, juce::jmax (w - a - b - 6, 0), rowHeight);
}

void LayerBPicker::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour (col::text().withAlpha (0.9f));
    g.setFont (juce::Font (12.0f, juce::Font::bold).withExtraKerningFactor (0.12f));
    g.drawText ("NYVEL FM", 0, 0, w, juce::jmin (h, 18), juce::Justification::centred, true);

    const auto& presets = nyvel::veltrin::veltrinFmPresets();
    // The selected index is used directly as the preset index, relying on the menu keeping the
    // list's order.
    const int selected = presetBox.getSelectedItemIndex();
    // With nothing selected (-1) or an index outside the list, no category line is drawn.
    if (selected < 0 || selected >= (int) presets.size())
        return;
    const int line = juce::jmin (h, 18);
    g.setColour (col::dim());
    g.setFont (juce::Font (11.5f, juce::Font::italic));
    g.drawText (juce::String::fromUTF8 (presets[(size_t) selected].cat.c_str()).toLowerCase(), 0, h - line, w, line,
                juce::Justification::centred, true);
}
