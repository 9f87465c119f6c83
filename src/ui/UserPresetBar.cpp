/*
 * Runs the user-preset row: a combo box lists the .xml files in the preset folder, and the SAVE
 * button swaps the box for a name field. Every menu choice goes through picked(), which loads a
 * file, deletes the current one or reveals the folder, then rebuilds the menu. load() parses the
 * whole file, checks its root tag and works out every target before moving any parameter. save()
 * writes to a temporary file and renames it over the target. `current` holds the file stem of the
 * preset last loaded or saved.
 */
#include "ui/UserPresetBar.h"

#include "plugin/WholeXml.h"

#include <cmath>
#include <vector>

namespace
{
// Stored as "fmt" in every saved file, so a mapValue hook can treat a file according to its
// format.
constexpr int kFormat = 2;

// A file name may hold 255 bytes: the stem leaves room for ".xml" and for JUCE's temporary
// sibling names, with a margin for file systems that count differently.
constexpr size_t kMaxStemBytes = 200;

// Nobody keeps a preset this large; reading one would only cost memory.
constexpr juce::int64 kMaxPresetBytes = 16 * 1024 * 1024;

juce::String withoutControlCharacters (const juce::String& text)
{
    // Drops control characters below space and DEL; everything from space upward, non-ASCII
    // included, is kept.
    juce::String clean;
    for (auto c : text)
        if (c >= 0x20 && c != 0x7f)
            clean << juce::String::charToString (c);
    return clean;
}

// Cuts a UTF-8 text to at most `maxBytes` without splitting a character.
juce::String cutToBytes (const juce::String& text, size_t maxBytes)
{
    juce::String cut;
    size_t bytes = 0;
    // Adds up UTF-8 bytes one character at a time and stops before the first that would pass the
    // limit. With a limit of 200, 199 ASCII letters followed by a 2-byte character keep only the
    // 199 letters.
    for (auto c : text)
    {
        const auto one = juce::String::charToString (c);
        bytes += one.getNumBytesAsUTF8();
        if (bytes > maxBytes)
            break;
        cut << one;
    }
    return cut;
}

juce::String trimDotsAndSpaces (const juce::String& text)
{
    // A leading dot would make a hidden file on Unix-like systems.
    return text.trimCharactersAtStart (". ").trimCharactersAtEnd (". ");
}

// A stored number: anything unreadable or not finite reads as 0.
double storedNumber (const juce::XmlElement& param)
{
    const double value = param.getStringAttribute ("value").getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}
// The first "PARAM" child for a parameter; later ones with the same identifier are ignored.
const juce::XmlElement* storedParam (const juce::XmlElement& root, const juce::String& id)
{
    // A linear scan for each parameter, so loading costs parameters × stored entries.
    for (const auto* param : root.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param;
    return nullptr;
}
} // namespace

// The root tag is the state tree's type plus "_PRESET", and load() refuses any other tag. With no
// base folder given, presets go under Audio/Presets in the user's application-data folder, then
// maker, then product.
UserPresetBar::UserPresetBar (juce::AudioProcessorValueTreeState& state, const juce::String& maker,
                              const juce::String& product, const juce::File& baseFolder)
    : parameters (state),
      rootTag (state.state.getType().toString() + "_PRESET"),
      presetFolder ((baseFolder == juce::File()
                         ? juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Audio/Presets")
                         : baseFolder)
                        .getChildFile (maker)
                        .getChildFile (product))
{
    presetBox.setTextWhenNothingSelected ("User presets");
    presetBox.setTooltip ("Your own sounds. Start from STRINGS / PAD / GLASS / CELLO, turn the knobs, then SAVE.");
    presetBox.onChange = [this] { picked(); };
    // Popup choices arrive here even when the chosen item is already selected, so choosing the
    // current preset loads it again.
    presetBox.onChoice = [this] (int itemId) { choose (itemId); };
    addAndMakeVisible (presetBox);

    nameField.setTextToShowWhenEmpty ("Name", juce::Colours::grey);
    nameField.setTooltip ("Name of the preset. Enter saves, Esc cancels.");
    nameField.onTextChange = [this] { updateButtonText(); };
    nameField.onReturnKey = [this] { commit(); };
    nameField.onEscapeKey = [this] { editing (false); };
    addChildComponent (nameField);

    button.setButtonText ("SAVE");
    button.setTooltip ("Save the current sound as a user preset.");
    // The same button first opens the name field and then confirms it.
    button.onClick = [this] {
        if (nameField.isVisible())
            commit();
        else
            editing (true);
    };
    addAndMakeVisible (button);

    refresh();
}

juce::String UserPresetBar::fileStem (const juce::String& name)
{
    // The name is trimmed, stripped of control characters and made legal. It is then trimmed of
    // dots and spaces, cut to kMaxStemBytes and trimmed again, because the cut can leave a
    // trailing space or dot. A name of only dots and spaces gives an empty stem, which save()
    // refuses.
    const auto legal = juce::File::createLegalFileName (withoutControlCharacters (name.trim()));
    return trimDotsAndSpaces (cutToBytes (trimDotsAndSpaces (legal), kMaxStemBytes));
}

juce::String UserPresetBar::displayName (const juce::File& file)
{
    juce::XmlDocument document (file);
    if (const auto root = document.getDocumentElement (true))
    {
        const auto stored = withoutControlCharacters (root->getStringAttribute ("name")).trim();
        // The stored name is shown only while it still maps to this file's stem. A renamed file
        // shows its stem instead, and a file with an empty stem shows its full name.
        if (stored.isNotEmpty() && fileStem (stored) == file.getFileNameWithoutExtension())
            return stored;
    }
    const auto stem = file.getFileNameWithoutExtension();
    return stem.isNotEmpty() ? stem : file.getFileName();
}

juce::File UserPresetBar::fileFor (const juce::String& name) const
{
    return presetFolder.getChildFile (fileStem (name) + ".xml");
}

juce::Array<juce::File> UserPresetBar::files() const
{
    // Only the folder's top level is listed, sorted by path so the menu order is stable.
    auto list = presetFolder.findChildFiles (juce::File::findFiles, false, "*.xml");
    list.sort();
    return list;
}

bool UserPresetBar::exists (const juce::String& name) const
{
    // An empty stem never counts as existing.
    return fileStem (name).isNotEmpty() && fileFor (name).existsAsFile();
}

juce::String UserPresetBar::nextName() const
{
    // Tries "My sound 1", "My sound 2" and so on until a name has no file; the folder holds
    // finitely many files, so the loop ends.
    for (int n = 1;; ++n)
        if (const auto name = "My sound " + juce::String (n); ! exists (name))
            return name;
}

void UserPresetBar::refresh()
{
    // Item i + 1 is found[i], and picked() relies on this numbering.
    found = files();
    presetBox.clear (juce::dontSendNotification);
    int currentId = 0;
    juce::String currentShown;
    for (int i = 0; i < found.size(); ++i)
    {
        const auto shown = displayName (found[i]);
        presetBox.addItem (shown, i + 1);
        // Matched by file stem rather than display name, so the selection survives a change of the
        // stored name.
        if (current.isNotEmpty() && found[i].getFileNameWithoutExtension() == current)
        {
            currentId = i + 1;
            currentShown = shown;
        }
    }
    if (! found.isEmpty())
        presetBox.addSeparator();
    // Delete is offered only when the current preset's file is in the list.
    if (currentId != 0)
        presetBox.addItem ("Delete \"" + currentShown + "\"", kDeleteId);
    presetBox.addItem ("Show folder", kShowFolderId);
    // Selects 0 when the current preset is not listed, so the box shows its placeholder text.
    presetBox.setSelectedId (currentId, juce::dontSendNotification);
}

void UserPresetBar::picked()
{
    const int id = presetBox.getSelectedId();
    if (id == kDeleteId)
    {
        // Without a trash to move it to, the file stays where it is and stays selected.
        if (fileFor (current).moveToTrash())
            current.clear();
        else
            tellProblem ("\"" + current + "\" could not be moved to the trash.");
    }
    else if (id == kShowFolderId)
    {
        // Makes the folder first, so there is something to reveal even before the first save.
        presetFolder.createDirectory();
        if (reveal)
            reveal (presetFolder);
    }
    else if (id >= 1 && id <= found.size())
    {
        // The id is one-based against found, as refresh() numbered it; if the file has gone since,
        // load() reports it as gone.
        const auto file = found[id - 1];
        if (const auto result = load (file); result.wasOk())
        {
            current = file.getFileNameWithoutExtension();
            lastProblem.clear();
            if (onLoaded)
                onLoaded();
        }
        else
            tellProblem (result.getErrorMessage());
    }
    // Always rebuilt, which also puts the selection back on the current preset after Delete or
    // Show folder.
    refresh();
}

void UserPresetBar::choose (int itemId)
{
    // Selects quietly, so onChange does not call picked() a second time.
    presetBox.setSelectedId (itemId, juce::dontSendNotification);
    picked();
}

void UserPresetBar::PresetMenuBox::showPopup()
{
    // Works on a copy of the root menu, so ticks can follow the selected id without changing the
    // box's own items; entries with id 0 are left alone.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID != 0)
            item.getItem().isTicked = item.getItem().itemID == selected;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withItemThatMustBeVisible (selected)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (getHeight()),
                        [box = SafePointer<PresetMenuBox> (this)] (int result) {
                            if (box == nullptr)
                                return;
                            box->hidePopup();
                            if (result != 0 && box->onChoice)
                                box->onChoice (result);
                        });
}

juce::Result UserPresetBar::load (const juce::File& file)
{
    const auto refused = [&file] (const juce::String& why) {
        return juce::Result::fail ("\"" + file.getFileNameWithoutExtension() + "\" was not loaded: " + why);
    };
    // Cheap checks come first: existence and size before reading, then the parse, then the root
    // tag. Each failure names the file in its message.
    if (! file.existsAsFile())
        return refused ("the file is gone.");
    if (file.getSize() > kMaxPresetBytes)
        return refused ("the file is far too large to be a preset.");
    const auto root = parseWholeXml (file.loadFileAsString());
    if (root == nullptr)
        return refused ("the file is damaged or is not a preset file.");
    if (! root->hasTagName (rootTag))
        return refused ("the file is a preset of another instrument, or not a preset at all.");

    // Every target is worked out before the first parameter moves.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> targets;
    // Parameters that the file does not mention go to their defaults, so every parameter is set by
    // a load.
    for (auto* base : parameters.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (param == nullptr)
            continue;
        float target = param->getDefaultValue();
        if (const auto* stored = storedParam (*root, param->paramID))
        {
            // The stored plain value is optionally translated, clamped to the range with
            // non-finite values taken as 0, then normalised. With a range of 0 … 10, a stored 12
            // becomes 10 and then 1.
            double value = storedNumber (*stored);
            if (mapValue)
                value = mapValue (param->paramID, value, *root);
            const auto range = param->getNormalisableRange();
            value = juce::jlimit ((double) range.start, (double) range.end, std::isfinite (value) ? value : 0.0);
            target = param->convertTo0to1 ((float) value);
        }
        targets.emplace_back (param, target);
    }

    // Only changed values are sent, each as its own gesture, so unchanged parameters cause no host
    // notifications.
    for (auto [param, target] : targets)
        if (std::abs (target - param->getValue()) > 1.0e-7f)
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (target);
            param->endChangeGesture();
        }

    // A file without EXTRA passes an empty string.
    if (loadExtra)
    {
        const auto* extra = root->getChildByName ("EXTRA");
        loadExtra (extra != nullptr ? extra->getAllSubText() : juce::String());
    }
    return juce::Result::ok();
}

bool UserPresetBar::save (const juce::String& name)
{
    // The cleaned name is stored as typed in "name"; only the file name goes through fileStem.
    const auto typed = withoutControlCharacters (name).trim();
    if (fileStem (typed).isEmpty() || presetFolder.createDirectory().failed())
        return false;

    juce::XmlElement root (rootTag);
    root.setAttribute ("name", typed);
    root.setAttribute ("fmt", kFormat);
    for (auto* base : parameters.processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (base))
        {
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", param->paramID);
            // Saved in plain units, which load() turns back with convertTo0to1.
            child->setAttribute ("value", (double) param->convertFrom0to1 (param->getValue()));
        }
    if (getExtra)
        if (const auto extra = getExtra(); extra.isNotEmpty())
            root.createNewChildElement ("EXTRA")->addTextElement (extra);

    // Written beside the target under a name no other writer picks, then renamed over it: a
    // reader, or another instance saving the same preset, only ever sees a whole file.
    const auto target = fileFor (typed);
    // The Uuid gives every save its own temporary name.
    juce::TemporaryFile temporary (target, presetFolder.getChildFile (".saving-" + juce::Uuid().toString() + ".tmp"));
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        root.writeTo (out);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // True only if the rename over the target succeeds. An earlier failure leaves the old file in
    // place, and the TemporaryFile removes its file.
    return temporary.overwriteTargetFileWithTemporary();
}

void UserPresetBar::commit()
{
    const auto text = withoutControlCharacters (nameField.getText()).trim();
    // If the save fails, the field stays open and takes focus again, so the name can be changed.
    if (text.isNotEmpty() && save (text))
    {
        // Stores the file stem, the same form that refresh() matches against.
        current = fileStem (text);
        editing (false);
        refresh();
    }
    else if (nameField.isShowing())
        nameField.grabKeyboardFocus();
}

void UserPresetBar::editing (bool on)
{
    if (on)
    {
        presetBox.setVisible (false);
        nameField.setVisible (true);
        const auto currentFile = fileFor (current);
        // Prefills the next free "My sound n" when nothing is current, the stored name of the
        // current file, or the bare stem if that file is gone.
        nameField.setText (current.isEmpty() ? nextName()
                                             : currentFile.existsAsFile() ? displayName (currentFile) : current,
                           juce::dontSendNotification);
        nameField.selectAll();
        if (nameField.isShowing())
            nameField.grabKeyboardFocus();
        updateButtonText();
    }
    else
    {
        nameField.setVisible (false);
        presetBox.setVisible (true);
        button.setButtonText ("SAVE");
    }
}

void UserPresetBar::updateButtonText()
{
    if (nameField.isVisible())
        button.setButtonText (exists (nameField.getText()) ? "REPLACE" : "OK");
}

void UserPresetBar::tellProblem (const juce::String& message)
{
    // The message is kept in lastProblem either way; the alert appears only while the bar is on
    // screen.
    lastProblem = message;
    if (isShowing())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "User presets", message);
}

void UserPresetBar::resized()
{
    auto area = getLocalBounds();
    // The button takes a third of the width, at most 78 px, then a 6 px gap follows; the box and
    // the name field share the rest, and only one of them is visible at a time.
    button.setBounds (area.removeFromRight (juce::jmin (area.getWidth() / 3, 78)));
    area.removeFromRight (juce::jmin (area.getWidth(), 6));
    presetBox.setBounds (area);
    nameField.setBounds (area);
}
