/*
 * Runs the preset bar linked to a real VeltrinProcessor through linkUserPresets, so saves also
 * store the layer-B patch as extra text and loads hand it back to the processor. Layer-B changes
 * complete only through the worker, so each step that changes layer B is followed by settled.
 * settled pumps messages until the processor reports layer B settled. The tests check three
 * things: a preset restores every knob and the exact mutated patch, a preset without a patch
 * returns layer B to its plain preset, and an unreadable patch falls back to the plain preset
 * while the knobs still load.
 */
#include "MessagePump.h"
#include "ui/UserPresetLink.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The layer-B worker levels every patch it loads with an offline render: generous for the
// sanitizer build, where that is slow.
constexpr int kWorkerMs = 120000;

std::map<juce::String, float> snapshot (VeltrinProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* base : processor.getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            values[p->paramID] = p->getValue();
    return values;
}

int idOf (UserPresetBar& bar, const juce::String& text)
{
    for (int i = 0; i < bar.box().getNumItems(); ++i)
        if (bar.box().getItemText (i) == text)
            return bar.box().getItemId (i);
    return 0;
}

// The preset bar as the panel holds it, on the real processor and its layer-B worker.
class PresetsOnTheProcessor : public ::testing::Test
{
protected:
    PresetsOnTheProcessor()
    {
        // Linking in the constructor gives every test the bar wired as the panel wires it.
        linkUserPresets (bar, processor);
        bar.setSize (300, 28);
    }
    ~PresetsOnTheProcessor() override { base.deleteRecursively(); }

    bool settled() { return pumpUntil ([this] { return processor.isLayerBSettled(); }, kWorkerMs); }
    void set (const char* id, float normalised) { processor.parameters.getParameter (id)->setValueNotifyingHost (normalised); }

    void pick (const juce::String& name)
    {
        // refresh picks up files saved since the last listing, and an ID of 0 means the name is
        // not listed.
        bar.refresh();
        const int id = idOf (bar, name);
        ASSERT_NE (id, 0) << name;
        bar.box().setSelectedId (id, juce::sendNotificationSync);
    }

    // base and processor are declared before bar, so the bar is built on a ready folder and live
    // parameters.
    const juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("presets-" + juce::Uuid().toString());
    VeltrinProcessor processor;
    UserPresetBar bar { processor.parameters, "TEVRA AUDIO", "Nyvel Veltrin", base };
};

TEST_F (PresetsOnTheProcessor, LoadingAPresetRestoresEveryKnobAndTheMutatedLayerB)
{
    ASSERT_TRUE (settled());
    set ("register", 0.2f);
    set ("mix", 0.8f);
    set ("dir_bright", 1.0f);
    set ("b_attack", 0.7f);
    // Asks the worker to mutate the current layer-B preset, after which layerBJson holds a
    // non-empty patch.
    processor.bWorker.post ({ BWorker::mutate, processor.bWorker.layerBIndex(), {} });
    ASSERT_TRUE (settled());
    const auto mutated = processor.layerBJson();
    ASSERT_FALSE (mutated.empty());
    const auto knobs = snapshot (processor);
    ASSERT_TRUE (bar.save ("Mutated"));
    // The patch is written inside an EXTRA element of the preset file.
    EXPECT_TRUE (bar.folder().getChildFile ("Mutated.xml").loadFileAsString().contains ("<EXTRA>"));

    // Another sound entirely: other knobs, another layer-B preset, not mutated.
    set ("register", 0.9f);
    set ("mix", 0.1f);
    set ("dir_bright", 0.0f);
    set ("b_attack", 0.1f);
    // Changing layer_b leaves a plain preset with no patch, and the empty JSON proves the mutation
    // is gone before Plain is saved.
    set ("layer_b", 0.0f);
    ASSERT_TRUE (settled());
    ASSERT_TRUE (processor.layerBJson().empty());
    ASSERT_TRUE (bar.save ("Plain"));

    pick ("Mutated");
    ASSERT_TRUE (settled());
    for (const auto& [id, value] : snapshot (processor))
        EXPECT_NEAR (value, knobs.at (id), 1.0e-6f) << id;
    EXPECT_EQ (processor.layerBJson(), mutated);
    // steps reads 1 once the mutated preset is restored and 0 after the plain one.
    EXPECT_EQ (processor.bWorker.steps.load(), 1);

    // And back: a preset that stored no layer-B patch plays its preset unmutated again.
    pick ("Plain");
    ASSERT_TRUE (settled());
    EXPECT_TRUE (processor.layerBJson().empty());
    EXPECT_EQ (processor.bWorker.steps.load(), 0);
}

TEST_F (PresetsOnTheProcessor, AnUndecodableLayerBPatchFallsBackToThePresetWithTheKnobsLoaded)
{
    ASSERT_TRUE (settled());
    set ("register", 0.3f);
    // The preset saved here carries malformed JSON as its extra.
    bar.getExtra = [] { return juce::String ("{\"ops\": [not json"); };
    ASSERT_TRUE (bar.save ("Damaged B"));
    set ("register", 0.6f);
    // Mutating before the load means the empty result below shows the load cleared layer B, not
    // that it was already plain.
    processor.bWorker.post ({ BWorker::mutate, processor.bWorker.layerBIndex(), {} });
    ASSERT_TRUE (settled());
    ASSERT_FALSE (processor.layerBJson().empty());
    pick ("Damaged B");
    ASSERT_TRUE (settled());
    EXPECT_NEAR (processor.parameters.getParameter ("register")->getValue(), 0.3f, 1.0e-6f);
    EXPECT_TRUE (processor.layerBJson().empty());
}
} // namespace
