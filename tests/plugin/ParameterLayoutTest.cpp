/*
 * Checks the parameter layout built by veltrinMakeLayout by hosting it in a minimal processor
 * whose only real member is an AudioProcessorValueTreeState. The first test walks the host-visible
 * parameter list against kExpectedParameters entry by entry, comparing ID, name, default value and
 * default text. The other tests probe value-to-text conversion on a few knobs and choice switches
 * at chosen normalised values.
 */
#include "plugin/ParameterLayout.h"
#include "ExpectedParameters.h"

#include <gtest/gtest.h>

namespace
{

// Every pure virtual of AudioProcessor is stubbed out. The class exists only so the state below
// can register the layout's parameters with a processor; it renders nothing and reports a single
// program.
class LayoutHolder : public juce::AudioProcessor
{
public:
    LayoutHolder()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Building the state against this processor adds the layout's parameters to it, and
    // getParameters then returns them. The null undo manager means no undo history is kept.
    juce::AudioProcessorValueTreeState state { *this, nullptr, "NYVEL_VELTRIN", veltrinMakeLayout() };
};
} // namespace

TEST (ParameterLayout, HostSeesEveryKnobAndSwitchInOrderWithItsDefault)
{
    LayoutHolder holder;
    const auto& params = holder.getParameters();
    // ASSERT ends the test on a count mismatch, so the indexed loop below never reads past the end
    // of kExpectedParameters.
    ASSERT_EQ (params.size(), (int) std::size (kExpectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = kExpectedParameters[i];
        // Entries are matched by position, so a reordered layout fails here even if every ID is
        // present.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (param->getParameterID(), expected.id);
        // A limit of 100 characters asks for the full name, not a shortened one.
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_NEAR (param->getDefaultValue(), expected.defaultValue, 1e-6);
        // A freshly built holder has never moved a parameter, so the current value's text must
        // equal the default's text.
        EXPECT_EQ (param->getCurrentValueAsText(), expected.defaultText);
    }
}

TEST (ParameterLayout, KnobTextsRoundToTheNearestPercentWithTiesToEven)
{
    LayoutHolder holder;
    auto* tone = holder.state.getParameter ("tone");
    auto* amount = holder.state.getParameter ("b_amount");
    // 0.126 scales to 12.6 and rounds to 13. 0.125 scales to 12.5, an exact tie, and goes to the
    // even neighbour, 12.
    EXPECT_EQ (tone->getText (0.126f, 100), "13");
    EXPECT_EQ (tone->getText (0.125f, 100), "12");
    EXPECT_EQ (tone->getText (1.0f, 100), "100");
    // b_amount shows the same rounded number with a " %" suffix added.
    EXPECT_EQ (amount->getText (0.3f, 100), "30 %");
}

TEST (ParameterLayout, ChoiceSwitchesCoverTheirLabels)
{
    LayoutHolder holder;
    auto* mode = holder.state.getParameter ("mode");
    // The bottom of a choice range gives the first label.
    EXPECT_EQ (mode->getText (0.0f, 100), "Mono");
    EXPECT_EQ (mode->getText (0.5f, 100), "Uni");
    auto* pitch = holder.state.getParameter ("b_pitch");
    EXPECT_EQ (pitch->getText (0.0f, 100), "-24");
    EXPECT_EQ (pitch->getText (1.0f, 100), "+12");
    auto* bright = holder.state.getParameter ("dir_bright");
    EXPECT_EQ (bright->getText (0.0f, 100), "-");
    EXPECT_EQ (bright->getText (1.0f, 100), "+");
}
