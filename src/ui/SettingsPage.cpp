/*
 * Builds the settings overlay. Each control's handler writes one field of the shared MidiControl
 * and then calls changed(), which saves and broadcasts. The page's own listener then calls
 * refresh(), which reads every field back into the controls with notifications off, so nothing
 * echoes. The MIDI-learn list draws from `shown`, a copy of the bindings taken in refresh(), not
 * from the live bindings. resized() lays out a label-and-control column and a learn column, and
 * stores the label rectangles that paint() draws into, so paint() depends on resized() having run.
 */
#include "ui/SettingsPage.h"

#include "ui/Theme.h"

#include <array>
#include <string_view>

namespace
{
// Range of the tune slider; onValueChange clamps to the same range again before storing the pitch.
constexpr float kMinTuneHz = 430.0f;
constexpr float kMaxTuneHz = 450.0f;
// Labels start at 22 and are 165 wide, ending at 187; controls start at 192, leaving a 5 px gap.
constexpr int kLabelX = 22;
constexpr int kLabelWidth = 165;
constexpr int kControlX = 192;
// The rightmost part of a row that removes its assignment when clicked: where "×" is drawn.
constexpr int kRemoveZone = 44;

// Row captions in the same order as the rows laid out in resized(); paint() pairs label i with
// labelRows[i], so both lists must stay in step.
constexpr std::array<const char*, 6> kRowLabels { "MIDI channel", "Pitch bend range", "Tune (A4)",
                                                  "Hardware knobs", "Theme", "Stuck notes" };

// Takes an explicit byte length and reads the bytes as UTF-8, so the non-ASCII literals below are
// decoded that way.
juce::String fromUtf8 (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

SettingsPage::SettingsPage (MidiControl& midiControl)
    : control (midiControl), close (fromUtf8 ("\xc3\x97")), allNotesOff ("ALL NOTES OFF"), clearAll ("CLEAR ALL"),
      list ("MIDI map", this)
{
    // Ids are offset by one because a ComboBox id of 0 means nothing selected: "All" is id 1 and
    // channel c is id c + 1.
    channel.addItem ("All", 1);
    for (int c = 1; c <= 16; ++c)
        channel.addItem (juce::String (c), c + 1);
    channel.setTooltip ("MIDI channel Nyvel Veltrin listens to. All: every channel.");
    channel.onChange = [this] {
        const int id = channel.getSelectedId();
        // Maps the id back: id 1 (All) gives channel 0, id 5 gives channel 4, and anything above
        // id 17 is capped at 16.
        control.channel = id < 2 ? 0 : juce::jmin (id - 1, 16);
        changed();
    };

    // One item per entry in MidiControl::kBends, with id i + 1 for entry i; an entry of 0 is
    // offered as keeping each sound's own range.
    for (size_t i = 0; i < MidiControl::kBends.size(); ++i)
    {
        const int semitones = MidiControl::kBends[i];
        bend.addItem (semitones == 0 ? juce::String ("As the sound") : fromUtf8 ("\xc2\xb1 ") + juce::String (semitones) + " semitones",
                      (int) i + 1);
    }
    bend.setTooltip ("How far the pitch wheel bends, on both layers. As the sound: strings 2 semitones, layer B as its preset.");
    bend.onChange = [this] {
        const int id = bend.getSelectedId();
        // Ignores ids outside the table, such as 0 when nothing is selected, so the index below
        // never runs past kBends.
        if (id < 1 || id > (int) MidiControl::kBends.size())
            return;
        control.bendRange = MidiControl::kBends[(size_t) id - 1];
        changed();
    };

    takeover.addItem ("Jump", 1);
    takeover.addItem ("Pickup", 2);
    takeover.setTooltip ("When a hardware knob does not match the panel: Jump sets the value at once; Pickup waits until "
                         "the knob passes the current value (no jumps).");
    takeover.onChange = [this] {
        // Stored as 0 for Jump and 1 for Pickup; any id other than 2 stores Jump.
        control.takeover = takeover.getSelectedId() == 2 ? 1 : 0;
        changed();
    };

    // Item i + 1 is palette i. Selecting an item only passes the index to onTheme; the owner
    // applies the theme.
    const auto& palettes = veltrin_theme::palettes();
    for (size_t i = 0; i < palettes.size(); ++i)
        theme.addItem (palettes[i].name, (int) i + 1);
    theme.setTooltip ("Colours of the panel. Only the look changes, not the sound. Remembered for every Nyvel Veltrin.");
    theme.onChange = [this] {
        // An id of 0 (nothing selected) is skipped, so onTheme never receives -1.
        if (onTheme && theme.getSelectedId() > 0)
            onTheme (theme.getSelectedId() - 1);
    };

    tune.setSliderStyle (juce::Slider::LinearHorizontal);
    tune.setRange (kMinTuneHz, kMaxTuneHz, 0.1);
    tune.setDoubleClickReturnValue (true, 440.0);
    tune.setTextBoxStyle (juce::Slider::TextBoxRight, false, 74, 22);
    tune.textFromValueFunction = [] (double hz) { return juce::String (hz, 1) + " Hz"; };
    tune.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    tune.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    tune.setTooltip ("Master tune: pitch of A4 (double-click: 440 Hz).");
    tune.onValueChange = [this] {
        control.tuneHz = juce::jlimit (kMinTuneHz, kMaxTuneHz, (float) tune.getValue());
        changed();
    };

    close.setTooltip ("Close settings");
    close.onClick = [this] {
        if (onClose)
            onClose();
    };
    allNotesOff.setTooltip ("Stops every sounding note (stuck notes).");
    // Only raises the panic flag. It does not call changed(), so nothing is saved or broadcast for
    // it.
    allNotesOff.onClick = [this] { control.panic = true; };
    clearAll.setTooltip ("Removes every MIDI learn assignment.");
    // After the bindings are cleared, the broadcast leads to a refresh() that empties the list and
    // disables this button.
    clearAll.onClick = [this] {
        control.bindings.clear();
        changed();
    };

    list.setRowHeight (24);
    list.setOutlineThickness (1);

    // One loop adds all nine children; their order here is also their z-order.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &channel, &bend, &tune, &takeover, &theme, &allNotesOff, &close, &clearAll, &list })
        addAndMakeVisible (child);

    // Registered before the first refresh() so that later broadcasts reach changeListenerCallback;
    // the destructor unregisters it.
    control.addChangeListener (this);
    applyColours();
    refresh();
}

SettingsPage::~SettingsPage()
{
    control.removeChangeListener (this);
}

// Every edit ends here: the settings are written out and every listener, this page included, is
// told.
void SettingsPage::changed()
{
    control.save();
    control.sendChangeMessage();
}

void SettingsPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Skips refreshing while hidden; visibilityChanged() catches up when the page is shown again.
    if (isVisible())
        refresh();
}

void SettingsPage::visibilityChanged()
{
    if (isVisible())
        refresh();
}

void SettingsPage::refresh()
{
    // The inverse of the channel box's mapping: channel 0 shows as id 1, channel n as id n + 1,
    // after clamping to 0 … 16.
    channel.setSelectedId (juce::jlimit (0, 16, control.channel.load()) + 1, juce::dontSendNotification);
    // Starts at id 1 and searches from entry 1, so a range that is not in kBends shows entry 0.
    int bendId = 1;
    for (size_t i = 1; i < MidiControl::kBends.size(); ++i)
        if (control.bendRange.load() == MidiControl::kBends[i])
            bendId = (int) i + 1;
    bend.setSelectedId (bendId, juce::dontSendNotification);
    takeover.setSelectedId (control.takeover.load() == 1 ? 2 : 1, juce::dontSendNotification);
    theme.setSelectedId (veltrin_theme::index() + 1, juce::dontSendNotification);
    tune.setValue (control.tuneHz.load(), juce::dontSendNotification);

    // A snapshot of the bindings, so the row count, painting and clicks all index one vector until
    // the next refresh().
    shown.assign (control.bindings.begin(), control.bindings.end());
    list.updateContent();
    clearAll.setEnabled (! shown.empty());
    repaint();
}

void SettingsPage::applyColours()
{
    tune.setColour (juce::Slider::trackColourId, col::accent());
    tune.setColour (juce::Slider::backgroundColourId, col::track());
    tune.setColour (juce::Slider::thumbColourId, col::text());
    tune.setColour (juce::Slider::textBoxTextColourId, col::text());
    list.setColour (juce::ListBox::backgroundColourId, col::bg().withAlpha (0.6f));
    list.setColour (juce::ListBox::outlineColourId, col::cardEdge());
    // Re-selects the current theme quietly, because the theme can be changed from outside this
    // box.
    theme.setSelectedId (veltrin_theme::index() + 1, juce::dontSendNotification);
    repaint();
}

int SettingsPage::getNumRows()
{
    return (int) shown.size();
}

void SettingsPage::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= (int) shown.size())
        return;
    const auto& [cc, paramId] = shown[(size_t) row];
    // Each row keeps a 10 px margin on both sides. a is the CC column (up to 64 px), b is the
    // remove mark (up to 20 px), and the name gets the rest. With width 300: w 280, a 64, b 20,
    // name 196 px.
    const int w = juce::jmax (width - 20, 0);
    const int a = juce::jmin (w, 64);
    const int b = juce::jmin (w - a, 20);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.setColour (col::accent());
    g.drawText ("CC " + juce::String (cc), 10, 0, a, height, juce::Justification::centredLeft, true);
    g.setColour (col::dim());
    // The remove mark reuses the close button's text and is drawn in the last b pixels before the
    // right margin.
    g.drawText (close.getButtonText(), w - b + 10, 0, b, height, juce::Justification::centred, false);
    g.setFont (juce::Font (12.5f));
    g.setColour (col::text());
    g.drawText (control.nameOf (paramId), a + 10, 0, w - a - b, height, juce::Justification::centredLeft, true);
}

void SettingsPage::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= (int) shown.size())
        return;
    // Only the rightmost kRemoveZone pixels of the list remove a binding; `shown` itself changes
    // only on the next refresh().
    if (e.getEventRelativeTo (&list).x >= list.getWidth() - kRemoveZone)
        control.forgetCC (shown[(size_t) row].first);
}

void SettingsPage::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    g.setColour (col::card().brighter (0.03f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    g.setColour (col::accent().withAlpha (0.5f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) W - 1.0f, (float) H - 1.0f, 12.0f, 1.0f);

    g.setColour (col::text());
    g.setFont (juce::Font (13.0f, juce::Font::bold).withExtraKerningFactor (0.2f));
    g.drawText ("SETTINGS", kLabelX, 14, juce::jmax (W - 2 * kLabelX, 0), 22, juce::Justification::centredLeft, true);

    g.setColour (col::dim());
    g.setFont (juce::Font (12.5f));
    // Draws only as many labels as both lists hold, so a paint before the first resized() draws
    // none.
    for (size_t i = 0; i < labelRows.size() && i < kRowLabels.size(); ++i)
        g.drawText (kRowLabels[i], labelRows[i], juce::Justification::centredLeft, true);

    g.setColour (col::text().withAlpha (0.8f));
    g.setFont (juce::Font (11.5f, juce::Font::bold).withExtraKerningFactor (0.15f));
    g.drawText ("MIDI LEARN", learnColumn.withHeight (juce::jmin (learnColumn.getHeight(), 22)),
                juce::Justification::centredLeft, true);

    // The hint fills the learn column level with CLEAR ALL, ending 10 px before the button; its
    // right edge is kept no further left than its left edge.
    const auto buttons = clearAll.getBounds();
    const auto hint = juce::Rectangle<int>::leftTopRightBottom (learnColumn.getX(), buttons.getY(),
                                                                juce::jmax (learnColumn.getX(), buttons.getX() - 10),
                                                                buttons.getBottom());
    g.setColour (col::dim());
    g.setFont (juce::Font (12.0f));
    // The wording depends on whether any assignment exists, and wraps to at most two lines.
    g.drawFittedText (shown.empty() ? "Right-click any knob or switch, choose MIDI Learn, then move a knob on your MIDI controller."
                                    : fromUtf8 ("Right-click a knob or switch to learn or forget. Click \xc3\x97 to remove."),
                      hint, juce::Justification::centredLeft, 2);
    if (shown.empty())
    {
        g.setColour (col::dim().withAlpha (0.6f));
        g.drawText ("No assignments yet", list.getBounds(), juce::Justification::centred, true);
    }
}

void SettingsPage::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // The close button sits in a square of up to 48 px at the top right, inset by 8 px; the
    // jmin/jmax guards keep every size at zero or more on a tiny page.
    const int closeSide = juce::jmin (W, 48);
    close.setBounds (W - closeSide + 8, 8, juce::jmax (closeSide - 16, 0), juce::jmax (juce::jmin (H, 40) - 16, 0));

    // t is the height inside 14 px top and bottom margins; the title takes up to 30 px and a 14 px
    // gap follows it. With H 400: t 372, title 30, top 58, height 328.
    const int t = juce::jmax (H - 28, 0);
    const int title = juce::jmin (t, 30);
    const int top = 14 + title + juce::jmin (t - title, 14);
    const int height = juce::jmax (t - title - 14, 0);
    // B is the width inside 22 px margins. The label column takes half of B less 20, a 40 px gap
    // follows, and the learn column gets the rest. With W 700: B 656, L 308, G 40, learn column
    // 308 px wide at x 370.
    const int B = juce::jmax (W - 44, 0);
    const int L = juce::jmax (0, juce::jmin (B, B / 2 - 20));
    const int G = juce::jmin (B - L, 40);
    labelColumn = { kLabelX, top, L, height };
    learnColumn = { kLabelX + L + G, top, B - L - G, height };

    // Each row has its own width but all share the 30 px row height; the order must match
    // kRowLabels.
    const std::array<std::pair<juce::Component*, int>, 6> rows { {
        { &channel, 220 }, { &bend, 220 }, { &tune, 380 }, { &takeover, 220 }, { &theme, 220 }, { &allNotesOff, 160 } } };
    labelRows.clear();
    int y = top;
    int remaining = height;
    for (auto [component, width] : rows)
    {
        // Rows and gaps are taken from what is left, so on a short page the last rows shrink to
        // zero height instead of overflowing.
        const int rowHeight = juce::jmin (remaining, 30);
        component->setBounds (kControlX, y, width, rowHeight);
        labelRows.emplace_back (kLabelX, y, kLabelWidth, rowHeight);
        y += rowHeight;
        remaining -= rowHeight;
        const int gap = juce::jmin (remaining, 8);
        y += gap;
        remaining -= gap;
    }

    // Below the 22 px MIDI LEARN heading, CLEAR ALL takes the bottom-right corner and the list
    // fills the space above it, 8 px clear of the button.
    auto column = learnColumn;
    column.removeFromTop (juce::jmin (column.getHeight(), 22));
    const int buttonHeight = juce::jmin (column.getHeight(), 28);
    const int buttonWidth = juce::jmin (column.getWidth(), 110);
    clearAll.setBounds (column.getRight() - buttonWidth, column.getBottom() - buttonHeight, buttonWidth, buttonHeight);
    list.setBounds (column.withBottom (juce::jmax (column.getY(), clearAll.getY() - 8)));
}
