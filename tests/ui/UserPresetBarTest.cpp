/*
 * Drives a UserPresetBar on a ParameterHost, with its own preset folder under a fresh temporary
 * path. Saving writes the host's parameters, plus the text getExtra returns, to an XML file named
 * from the typed name. Loading through load, choose or a pick in the combo box restores every
 * parameter, passes the stored extra to loadExtra and sets the current name. The tests cover:
 * sparse and odd files, refusal of broken files, layer-B translation for older formats, legal file
 * names, whole files under concurrent saves, and the editor and menu flows.
 */
#include "MessagePump.h"
#include "ParameterHost.h"
#include "ui/PresetFormat.h"
#include "ui/UserPresetBar.h"
#include "veltrin/FmPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace
{
// Records a failure naming the id when the host has no such parameter.
juce::RangedAudioParameter& param (ParameterHost& host, const char* id)
{
    auto* p = host.state.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Normalised values keyed by parameter ID. Parameters that are not a RangedAudioParameter are left
// out.
std::map<juce::String, float> snapshot (ParameterHost& host)
{
    std::map<juce::String, float> values;
    for (auto* base : host.getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            values[p->paramID] = p->getValue();
    return values;
}

// Moves every parameter somewhere else, the same way for the same seed.
void scatter (ParameterHost& host, juce::int64 seed)
{
    // juce::Random yields the same sequence for the same seed, so each test's scatter repeats
    // exactly.
    juce::Random random (seed);
    for (auto* base : host.getParameters())
        base->setValueNotifyingHost (random.nextFloat());
}

// True when both maps hold the same IDs with values within 1e-6. Used where a test branches on the
// result instead of failing.
bool sameValues (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [id, value] : a)
        if (! b.contains (id) || std::abs (b.at (id) - value) > 1.0e-6f)
            return false;
    return true;
}

// Stops at once on a size mismatch, then reports each differing ID on its own.
void expectSameValues (const std::map<juce::String, float>& expected, const std::map<juce::String, float>& actual)
{
    ASSERT_EQ (expected.size(), actual.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-6f) << id;
}

// A bar on a preset folder of its own, in the test program's private home.
class PresetFolder : public ::testing::Test
{
protected:
    // Removes the whole temporary base, including every preset folder the bar made under it.
    void TearDown() override { base.deleteRecursively(); }

    // reveal is replaced so that Show folder only records the folder it was asked to show.
    std::unique_ptr<UserPresetBar> makeBar (ParameterHost& on)
    {
        auto made = std::make_unique<UserPresetBar> (on.state, "TEVRA AUDIO", "Nyvel Veltrin", base);
        made->setSize (300, 28);
        made->reveal = [this] (const juce::File& folder) { revealed.add (folder); };
        return made;
    }

    juce::File writable (const juce::String& fileName)
    {
        // The bar does not create its folder up front, so tests that write preset files by hand
        // create it first.
        bar->folder().createDirectory();
        return bar->folder().getChildFile (fileName);
    }

    // Returns the ID of the item whose text matches exactly. Returns 0 when nothing matches, which
    // is also the box's nothing-selected ID.
    int idOf (UserPresetBar& of, const juce::String& text)
    {
        for (int i = 0; i < of.box().getNumItems(); ++i)
            if (of.box().getItemText (i) == text)
                return of.box().getItemId (i);
        return 0;
    }

    // A new UUID per fixture keeps runs apart. Members initialise in declaration order, so base
    // and host are ready before bar is built on them.
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("presets-" + juce::Uuid().toString());
    juce::Array<juce::File> revealed;
    ParameterHost host;
    std::unique_ptr<UserPresetBar> bar = makeBar (host);
};

TEST_F (PresetFolder, LoadingAfterTurningKnobsRestoresEveryParameterAndTheStoredLayerB)
{
    scatter (host, 1);
    const auto saved = snapshot (host);
    bar->getExtra = [] { return juce::String ("{\"name\":\"mutated\"}"); };
    ASSERT_TRUE (bar->save ("Warm"));

    scatter (host, 2);
    // Without this check, the restore below could pass with nothing loaded at all.
    ASSERT_FALSE (sameValues (snapshot (host), saved));
    juce::StringArray extras;
    bar->loadExtra = [&extras] (const juce::String& text) { extras.add (text); };
    // refresh lists the file just saved. sendNotificationSync makes the box's change handler load
    // the preset before setSelectedId returns.
    bar->refresh();
    bar->box().setSelectedId (idOf (*bar, "Warm"), juce::sendNotificationSync);

    expectSameValues (saved, snapshot (host));
    EXPECT_EQ (extras, juce::StringArray ("{\"name\":\"mutated\"}"));
    EXPECT_EQ (bar->currentName(), "Warm");
    EXPECT_EQ (bar->box().getText(), "Warm");
}

TEST_F (PresetFolder, ChoosingTheCurrentPresetAgainLoadsItAgain)
{
    scatter (host, 21);
    const auto saved = snapshot (host);
    ASSERT_TRUE (bar->save ("Current"));
    bar->refresh();
    bar->choose (idOf (*bar, "Current"));
    ASSERT_EQ (bar->currentName(), "Current");

    scatter (host, 22);
    // choose is called with the ID already selected, because selecting the same ID in the box
    // again sends no change.
    bar->choose (bar->box().getSelectedId());
    expectSameValues (saved, snapshot (host));
}

TEST_F (PresetFolder, ParametersMissingFromAFileReturnToTheirDefaultAndLayerBToItsPreset)
{
    // A format-2 file with a single PARAM entry, whose value is normalised.
    juce::XmlElement root ("NYVEL_VELTRIN_PRESET");
    root.setAttribute ("fmt", 2);
    auto* register_ = root.createNewChildElement ("PARAM");
    register_->setAttribute ("id", "register");
    register_->setAttribute ("value", 0.25);
    const auto file = writable ("sparse.xml");
    ASSERT_TRUE (root.writeTo (file));

    scatter (host, 3);
    juce::StringArray extras;
    bar->loadExtra = [&extras] (const juce::String& text) { extras.add (text); };
    ASSERT_TRUE (bar->load (file).wasOk());

    EXPECT_NEAR (param (host, "register").getValue(), 0.25f, 1.0e-6f);
    // space has no entry, so it returns to its default, 0.35 in its own units, and layer_b does
    // the same. loadExtra is still called once, with an empty string.
    EXPECT_NEAR (param (host, "space").getValue(), param (host, "space").getDefaultValue(), 1.0e-6f);
    EXPECT_NEAR (param (host, "space").convertFrom0to1 (param (host, "space").getValue()), 0.35f, 1.0e-6f);
    EXPECT_NEAR (param (host, "layer_b").getValue(), param (host, "layer_b").getDefaultValue(), 1.0e-6f);
    EXPECT_EQ (extras, juce::StringArray (juce::String()));
}

TEST_F (PresetFolder, StoredValuesOutsideTheirRangeOrUnreadableAreClampedOrZero)
{
    juce::XmlElement root ("NYVEL_VELTRIN_PRESET");
    root.setAttribute ("fmt", 2);
    // Normalised values above 1 clamp to 1 and values below 0 clamp to 0. Text that is not a
    // finite number, such as nan or abc, gives 0. Only the finiteness loop checks tone's infinity.
    const std::pair<const char*, const char*> stored[] = {
        { "register", "7.5" }, { "bow", "-3" }, { "glass", "nan" }, { "tone", "inf" }, { "layer_b", "1e300" }, { "mix", "abc" }
    };
    for (auto [id, value] : stored)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    const auto file = writable ("odd.xml");
    ASSERT_TRUE (root.writeTo (file));
    scatter (host, 4);
    ASSERT_TRUE (bar->load (file).wasOk());

    EXPECT_EQ (param (host, "register").getValue(), 1.0f);
    EXPECT_EQ (param (host, "bow").getValue(), 0.0f);
    EXPECT_EQ (param (host, "glass").getValue(), 0.0f);
    EXPECT_EQ (param (host, "layer_b").getValue(), 1.0f);
    EXPECT_EQ (param (host, "mix").getValue(), 0.0f);
    for (auto* p : host.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

// A named way to turn a valid preset saved by the test into a file that must not load.
struct BrokenFile
{
    const char* what;
    std::function<void (const juce::File& valid, const juce::File& broken)> make;
};

class RefusedFiles : public PresetFolder, public ::testing::WithParamInterface<BrokenFile>
{
};

// Each broken file is listed and picked like a good one, and the load must fail before touching
// anything.
TEST_P (RefusedFiles, AreRefusedWithAMessageBeforeAnyParameterMoves)
{
    scatter (host, 5);
    ASSERT_TRUE (bar->save ("Valid"));
    // The bar keeps its presets under base, in the two folder names it was given.
    const auto valid = base.getChildFile ("TEVRA AUDIO/Nyvel Veltrin/Valid.xml");
    const auto broken = valid.getSiblingFile ("Broken.xml");
    GetParam().make (valid, broken);

    scatter (host, 6);
    const auto before = snapshot (host);
    int extras = 0;
    bar->loadExtra = [&extras] (const juce::String&) { ++extras; };
    bool loaded = false;
    bar->onLoaded = [&loaded] { loaded = true; };
    bar->refresh();
    bar->box().setSelectedId (idOf (*bar, "Broken"), juce::sendNotificationSync);

    // Compared exactly rather than within a tolerance, because no parameter may have been written
    // at all.
    EXPECT_EQ (snapshot (host), before);
    EXPECT_EQ (extras, 0);
    EXPECT_FALSE (loaded);
    // The message names the file, the current name clears, and the selection returns to nothing.
    EXPECT_TRUE (bar->problem().contains ("Broken")) << bar->problem();
    EXPECT_TRUE (bar->currentName().isEmpty());
    EXPECT_EQ (bar->box().getSelectedId(), 0);
}

// Each case's label becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P (
    UserPresets, RefusedFiles,
    ::testing::Values (
        BrokenFile { "Empty", [] (const juce::File&, const juce::File& b) { b.create(); } },
        BrokenFile { "CutInTheMiddle",
                     [] (const juce::File& v, const juce::File& b) {
                         // Half of the text leaves XML that cannot be parsed.
                         const auto text = v.loadFileAsString();
                         b.replaceWithText (text.substring (0, text.length() / 2));
                     } },
        BrokenFile { "CutBeforeTheClosingTag",
                     [] (const juce::File& v, const juce::File& b) {
                         // Drops the final closing tag and everything after it.
                         b.replaceWithText (v.loadFileAsString().upToLastOccurrenceOf ("</", false, false));
                     } },
        BrokenFile { "AnotherInstrumentsPreset",
                     [] (const juce::File& v, const juce::File& b) {
                         // Well-formed XML under a root tag other than the preset's.
                         b.replaceWithText (v.loadFileAsString().replace ("NYVEL_VELTRIN_PRESET", "OTHER_SYNTH_PRESET"));
                     } },
        BrokenFile { "PluginStateNotAPreset",
                     [] (const juce::File& v, const juce::File& b) {
                         // The same content under a shorter root tag, which must be refused as
                         // well.
                         b.replaceWithText (v.loadFileAsString().replace ("NYVEL_VELTRIN_PRESET", "NYVEL_VELTRIN"));
                     } },
        BrokenFile { "Json", [] (const juce::File&, const juce::File& b) { b.replaceWithText ("{\"register\": 0.5}"); } },
        BrokenFile { "BinaryNoise",
                     [] (const juce::File&, const juce::File& b) {
                         // 4096 random bytes from a fixed seed, so the case repeats exactly.
                         juce::MemoryBlock noise (4096);
                         juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
                         b.replaceWithData (noise.getData(), noise.getSize());
                     } }),
    [] (const ::testing::TestParamInfo<BrokenFile>& broken) { return std::string (broken.param.what); });

TEST_F (PresetFolder, OlderFilesHaveTheirLayerBIndexTranslatedAndCurrentOnesAreUsedAsStored)
{
    // mapValue is set to presetValueAsCurrent, the translation under test.
    bar->mapValue = presetValueAsCurrent;
    const auto& all = nyvel::veltrin::veltrinFmPresetsAll();
    const auto& visible = nyvel::veltrin::veltrinFmPresets();
    // The last offered preset sits later in the full list, behind presets that are not offered.
    const auto& last = visible.back();
    // oldIndex ends up at the last position in the full list that has the same name and category
    // as the last offered preset.
    int oldIndex = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == last.name && all[i].cat == last.cat)
            oldIndex = (int) i;
    // The last offered preset must sit later in the full list than in the offered one, or a
    // translation would not show. Example: with 40 offered presets and the last at full index 45,
    // a stored 45 must load as 39.
    ASSERT_GT (oldIndex, (int) visible.size() - 1);
    const int newIndex = (int) visible.size() - 1;

    struct Case
    {
        const char* fmt;
        int stored;
        int expected;
    };
    // A missing fmt and fmt 1 both count as the older format and are translated. With fmt 2, a
    // stored 3 stays 3.
    for (const Case& c : { Case { nullptr, oldIndex, newIndex }, Case { "1", oldIndex, newIndex }, Case { "2", 3, 3 } })
    {
        juce::XmlElement root ("NYVEL_VELTRIN_PRESET");
        if (c.fmt != nullptr)
            root.setAttribute ("fmt", c.fmt);
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", "layer_b");
        child->setAttribute ("value", c.stored);
        // The same file name is overwritten for each case.
        const auto file = writable ("old.xml");
        ASSERT_TRUE (root.writeTo (file));
        ASSERT_TRUE (bar->load (file).wasOk());
        const auto& layerB = param (host, "layer_b");
        // layer_b is read back as a plain preset index by converting and rounding its normalised
        // value.
        EXPECT_EQ (juce::roundToInt (layerB.convertFrom0to1 (layerB.getValue())), c.expected)
            << "fmt " << (c.fmt != nullptr ? c.fmt : "missing");
    }
}

TEST_F (PresetFolder, AnyTypedNameSavesToALegalFileAndListsBackUnderItsName)
{
    // 300 letters, and later 300 copies of one non-ASCII character, run past a 255-byte file name,
    // so the stem must be shortened.
    juce::String longName;
    for (int i = 0; i < 300; ++i)
        longName << juce::String::charToString ((juce::juce_wchar) ('a' + i % 26));
    juce::String emojiName;
    for (int i = 0; i < 300; ++i)
        emojiName << juce::String::charToString ((juce::juce_wchar) 0x1F3BB);
    // Separators, parent steps, trailing and leading dots, reserved punctuation and control
    // characters must all become legal.
    const juce::String names[] = { "AC/DC", "../../escape", "v1.2 final...", ".hidden", "a\\b:c*?<>|\"#",
                                   juce::String::fromUTF8 ("\xf0\x9f\x8e\xbb Cello \xe2\x80\x94 dunkel"),
                                   longName, emojiName, "tab\tand\nnewline" };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        // A seed taken from the name gives each preset its own values.
        scatter (host, name.hashCode());
        const auto saved = snapshot (host);
        ASSERT_TRUE (bar->save (name));
        const auto file = bar->folder().getChildFile (UserPresetBar::fileStem (name) + ".xml");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), bar->folder());
        // The file must stay inside the folder, fit a 255-byte name and not be hidden.
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_FALSE (file.getFileName().startsWith ("."));

        bar->refresh();
        // The list shows the name with tabs and newlines removed and both ends trimmed.
        const auto shown = name.removeCharacters ("\t\n").trim();
        const int id = idOf (*bar, shown);
        ASSERT_NE (id, 0) << "not listed";
        scatter (host, 99);
        bar->box().setSelectedId (id, juce::sendNotificationSync);
        expectSameValues (saved, snapshot (host));
    }
    // One file per name, so no two of these names collapsed onto the same file.
    EXPECT_EQ (bar->files().size(), (int) std::size (names));
}

TEST_F (PresetFolder, NamesThatLeaveNothingLegalAreNotSaved)
{
    // Empty, blank, dots only, separators only, and a mix of these all leave nothing legal to name
    // a file.
    for (const char* name : { "", "   ", "...", "//", " . / . " })
    {
        EXPECT_FALSE (bar->save (name)) << '"' << name << '"';
    }
    EXPECT_TRUE (bar->files().isEmpty());
}

TEST_F (PresetFolder, SavingUnderAnExistingNameReplacesTheFileWhole)
{
    param (host, "register").setValueNotifyingHost (0.1f);
    ASSERT_TRUE (bar->save ("Same"));
    param (host, "register").setValueNotifyingHost (0.9f);
    // Surrounding spaces are trimmed, so this saves over Same.xml.
    ASSERT_TRUE (bar->save ("  Same  "));

    EXPECT_EQ (bar->files().size(), 1);
    // Exactly one entry in the folder, directories included, so no temporary file is left over.
    EXPECT_TRUE (bar->folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size() == 1)
        << "a temporary file was left behind";
    param (host, "register").setValueNotifyingHost (0.5f);
    // The second save's 0.9 must load back, not the first save's 0.1.
    ASSERT_TRUE (bar->load (bar->folder().getChildFile ("Same.xml")).wasOk());
    EXPECT_NEAR (param (host, "register").getValue(), 0.9f, 1.0e-6f);
}

TEST_F (PresetFolder, TwoInstancesSavingAtOnceLeaveEveryFileWholeAndReadersNeverSeeHalfAFile)
{
    // otherHost is declared before other, so it outlives the bar built on its state.
    ParameterHost otherHost;
    // A second bar on the same base and folder names, as a second instance would have.
    auto other = makeBar (otherHost);
    scatter (host, 10);
    scatter (otherHost, 11);
    const auto mine = snapshot (host);
    const auto theirs = snapshot (otherHost);

    std::atomic<bool> writing { true };
    std::atomic<int> halfFilesSeen { 0 };
    // The reader polls the shared file throughout. Any moment displayName gives something other
    // than Shared counts as seeing a partly written file.
    std::thread reader ([&] {
        const auto shared = bar->folder().getChildFile ("Shared.xml");
        while (writing)
            if (shared.existsAsFile() && bar->displayName (shared) != "Shared")
                ++halfFilesSeen;
    });
    // Each bar saves the shared name and its own name 40 times, so the two keep replacing the same
    // file.
    const auto saveMany = [] (UserPresetBar& on, const juce::String& own) {
        for (int i = 0; i < 40; ++i)
        {
            on.save ("Shared");
            on.save (own);
        }
    };
    std::thread first ([&] { saveMany (*bar, "Mine"); });
    std::thread second ([&] { saveMany (*other, "Theirs"); });
    first.join();
    second.join();
    // The reader is stopped only after both writers have finished.
    writing = false;
    reader.join();

    EXPECT_EQ (halfFilesSeen.load(), 0);
    // Exactly Mine, Theirs and Shared, with no temporary files.
    EXPECT_EQ (bar->folder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 3)
        << "temporary files were left behind";
    for (const char* name : { "Mine", "Theirs", "Shared" })
    {
        scatter (host, 12);
        ASSERT_TRUE (bar->load (bar->folder().getChildFile (juce::String (name) + ".xml")).wasOk()) << name;
        const auto loaded = snapshot (host);
        // Mine and Theirs each come from one bar and must hold that bar's values. Shared must hold
        // one bar's values whole, never a mix.
        if (juce::String (name) == "Theirs")
            expectSameValues (theirs, loaded);
        else if (juce::String (name) == "Mine")
            expectSameValues (mine, loaded);
        else
            EXPECT_TRUE (sameValues (loaded, mine) || sameValues (loaded, theirs));
    }
}

TEST_F (PresetFolder, AnEmptyFolderOffersOnlyShowFolderWhichCreatesTheFolder)
{
    // Building the bar creates no folder, and its menu offers only Show folder under the
    // placeholder text.
    EXPECT_FALSE (bar->folder().exists());
    EXPECT_EQ (bar->box().getNumItems(), 1);
    EXPECT_EQ (bar->box().getItemText (0), "Show folder");
    EXPECT_EQ (bar->box().getSelectedId(), 0);
    EXPECT_EQ (bar->box().getTextWhenNothingSelected(), "User presets");

    // Choosing Show folder creates the folder, hands it to reveal once, and leaves nothing
    // selected.
    bar->box().setSelectedId (UserPresetBar::kShowFolderId, juce::sendNotificationSync);
    EXPECT_TRUE (bar->folder().isDirectory());
    EXPECT_EQ (revealed, juce::Array<juce::File> (bar->folder()));
    EXPECT_EQ (bar->box().getSelectedId(), 0);
}

TEST_F (PresetFolder, SavingFromTheNameEditorProposesTheNextFreeNameAndReplacesOnlyWhenAsked)
{
    ASSERT_TRUE (bar->save ("My sound 1"));
    ASSERT_TRUE (bar->save ("My sound 2"));
    bar->refresh();
    // Save swaps the box for the name editor, and the test pumps messages until the editor shows.
    bar->saveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return bar->nameEditor().isVisible(); }));
    EXPECT_FALSE (bar->box().isVisible());
    // Names 1 and 2 exist, so the proposal is the next free number, 3.
    EXPECT_EQ (bar->nameEditor().getText(), "My sound 3");
    EXPECT_EQ (bar->saveButton().getButtonText(), "OK");

    // Typing an existing name turns the button into REPLACE.
    bar->nameEditor().setText ("My sound 1", true);
    EXPECT_TRUE (pumpUntil ([this] { return bar->saveButton().getButtonText() == "REPLACE"; }));

    param (host, "register").setValueNotifyingHost (0.125f);
    // Return overwrites My sound 1 with register at 0.125, closes the editor and selects the saved
    // preset.
    bar->nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return ! bar->nameEditor().isVisible(); }));
    EXPECT_TRUE (bar->box().isVisible());
    EXPECT_EQ (bar->saveButton().getButtonText(), "SAVE");
    EXPECT_EQ (bar->currentName(), "My sound 1");
    // Still two files, and the menu now offers to delete the current preset.
    EXPECT_EQ (bar->files().size(), 2);
    EXPECT_EQ (bar->box().getText(), "My sound 1");
    EXPECT_NE (idOf (*bar, "Delete \"My sound 1\""), 0);

    param (host, "register").setValueNotifyingHost (0.5f);
    ASSERT_TRUE (bar->load (bar->folder().getChildFile ("My sound 1.xml")).wasOk());
    EXPECT_NEAR (param (host, "register").getValue(), 0.125f, 1.0e-6f);
}

TEST_F (PresetFolder, EscapeClosesTheEditorWithoutSavingAndAnEmptyNameKeepsItOpen)
{
    // editing(true) opens the editor directly, without the Save button.
    bar->editing (true);
    bar->nameEditor().setText ("   ", true);
    bar->nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // A blank name is refused. The 100 ms pump gives any pending close a chance to happen, yet the
    // editor must stay open.
    pumpFor (100);
    EXPECT_TRUE (bar->nameEditor().isVisible());
    EXPECT_TRUE (bar->files().isEmpty());

    bar->nameEditor().setText ("Never saved", true);
    // Escape closes the editor without saving, even with a valid name typed.
    bar->nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([this] { return ! bar->nameEditor().isVisible(); }));
    EXPECT_EQ (bar->saveButton().getButtonText(), "SAVE");
    EXPECT_TRUE (bar->files().isEmpty());
}

TEST_F (PresetFolder, SavingTrimsTheNameAndOffersToDeleteItWhichMovesTheFileToTheTrash)
{
    // The deleted file is expected in this trash folder, which is created first so that it exists.
    const auto trash = juce::File ("~/.local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory().wasOk());
    bar->editing (true);
    bar->nameEditor().setText ("  Warm  ", false);
    // commit saves what the editor holds, trimmed, and the file's name attribute is the trimmed
    // name too.
    bar->commit();
    const auto file = bar->folder().getChildFile ("Warm.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (juce::XmlDocument::parse (file)->getStringAttribute ("name"), "Warm");
    EXPECT_EQ (bar->box().getText(), "Warm");

    const int deleteId = idOf (*bar, "Delete \"Warm\"");
    // The delete entry carries the fixed kDeleteId.
    ASSERT_EQ (deleteId, UserPresetBar::kDeleteId);
    bar->box().setSelectedId (deleteId, juce::sendNotificationSync);
    // Deleting moves the file to the trash, clears the current name and selection, and removes the
    // delete entry.
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (trash.getChildFile ("Warm.xml").existsAsFile());
    EXPECT_TRUE (bar->currentName().isEmpty());
    EXPECT_EQ (bar->box().getSelectedId(), 0);
    EXPECT_EQ (idOf (*bar, "Delete \"Warm\""), 0);
    // Removes the whole trash folder made for this test.
    trash.getParentDirectory().deleteRecursively();
}
} // namespace
