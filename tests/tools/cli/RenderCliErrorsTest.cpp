/*
 * Runs the render tool on bad input and expects it to refuse. A refusal means a nonzero status,
 * one stderr line that starts with the tool's error prefix and names the problem, and no change to
 * the work folder. Each BadInput case adds its own arguments after the default outputs and, unless
 * withPlugin is false, after the plug-in arguments for its format. writeInputs creates the broken
 * files the cases point at before every run. Two more tests check that a failed run keeps an
 * earlier output file and that a state saved by the LV2 build is refused by the VST3 build.
 */
#include "cli/RenderCli.h"
#include "support/MidiFileBuilder.h"

using namespace nyvel::test;

namespace
{
struct BadInput
{
    // Case name; the instantiation's lambda turns it into the test name suffix.
    const char* name;
    std::vector<std::string> arguments;  // after the plug-in and the default outputs
    // A substring the error line must contain, not the whole line.
    const char* message;
    // Chooses which plug-in's arguments are added; the test body reads it only when withPlugin is
    // true.
    Format format = Format::vst3;
    // False for cases that give their own --plugin, so the default plug-in arguments are left out.
    bool withPlugin = true;
};

// Inputs every case may use, written before each run.
void writeInputs (const fs::path& work)
{
    // Plain text with no MIDI header, used by CorruptMidiFile.
    std::ofstream (work / "garbage.mid") << "this is not a MIDI file at all";

    MidiFileBuilder good (1, 96);
    good.addTrack().tempo (0, 500000).endOfTrack();
    good.addTrack().noteOn (0, 60).noteOff (96, 60).endOfTrack();
    // The note track is the last chunk, so dropping the final five bytes leaves that chunk shorter
    // than its declared length.
    auto truncated = good.bytes();
    truncated.resize (truncated.size() - 5);
    std::ofstream (work / "truncated.mid", std::ios::binary).write ((const char*) truncated.data(), (std::streamsize) truncated.size());
    good.save (work / "good.mid");

    // A folder that looks like a VST3 bundle around a library that is not one.
    fs::create_directories (work / "Fake.vst3" / "Contents" / "x86_64-linux");
    // A text file where the bundle's library would be, so the folder has the shape of a VST3
    // bundle but cannot load as one.
    std::ofstream (work / "Fake.vst3" / "Contents" / "x86_64-linux" / "Fake.so") << "not an ELF file";
    // Used three ways: as a folder where a MIDI file is expected, as a folder given for the
    // output, and as an LV2 bundle with no manifest.
    fs::create_directories (work / "Empty.lv2");
    std::ofstream (work / "Empty.lv2" / "readme.txt") << "no manifest here";
    // Well-formed XML whose root element is not a plug-in state, for StateFileForeign.
    std::ofstream (work / "foreign.state") << "<?xml version=\"1.0\"?><SOMETHING_ELSE/>";
}
} // namespace

class RenderCliRefuses : public RenderCli, public testing::WithParamInterface<BadInput>
{
};

TEST_P (RenderCliRefuses, WithAOneLineErrorAndWritesNothing)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    writeInputs (work);
    // Taken after the inputs exist, so the later comparison sees only files the run itself creates
    // or removes.
    const auto before = filesInWork();

    const auto& c = GetParam();
    // The case's own arguments come last, so an output it names wins over the default ones.
    auto arguments = std::vector<std::string> { "-o", "out.wav", "--state-out", "out.state" };
    // Cases that bring their own --plugin skip the default one, so that option is not given twice.
    if (c.withPlugin)
        arguments = join (arguments, pluginArguments (c.format));
    arguments = join (arguments, c.arguments);
    const auto result = run (arguments);

    EXPECT_NE (result.status, 0);
    // rfind from position 0 can only match at the very start, so this tests the prefix.
    EXPECT_EQ (result.err.rfind ("veltrin-render: error: ", 0), 0u) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    // Exactly one newline in all of stderr, so there is no second line or trailing message.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (filesInWork(), before) << "a failed run must leave no output, partial or whole";
}

// The lambda names each instance after its case, so a failure reads as, for example,
// Cases/RenderCliRefuses.WithAOneLineErrorAndWritesNothing/KnobOutOfRange.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenderCliRefuses,
    testing::Values (
        BadInput { "MissingMidiFile", { "nowhere.mid" }, "cannot read MIDI file nowhere.mid: No such file" },
        BadInput { "MidiFileIsAFolder", { "Empty.lv2" }, "it is a folder" },
        BadInput { "CorruptMidiFile", { "garbage.mid" }, "MIDI file garbage.mid: not a standard MIDI file" },
        BadInput { "TruncatedMidiFile", { "truncated.mid" }, "MIDI file truncated.mid: truncated chunk" },
        BadInput { "UnknownParameter", { "good.mid", "--set", "wobble=1" }, "no parameter 'wobble'" },
        BadInput { "UnknownParameterLv2", { "--set", "wobble=1" }, "no parameter 'wobble'", Format::lv2 },
        BadInput { "UnknownChoice", { "--set", "mode=Stereo" }, "invalid value 'Stereo' for mode: choose one of Mono, Uni, Poly" },
        BadInput { "UnknownChoiceLv2", { "--set", "b_pitch=+5" }, "invalid value '+5' for b_pitch", Format::lv2 },
        BadInput { "KnobOutOfRange", { "--set", "mix=1.5" }, "invalid value '1.5' for mix: give a number from 0 to 1" },
        BadInput { "KnobNotANumber", { "--set", "space=lots" }, "invalid value 'lots' for space" },
        BadInput { "UnwritableOutputFolder", { "-o", "missing/out.wav" }, "cannot write missing/out.wav: No such file or directory" },
        BadInput { "OutputIsAFolder", { "-o", "Empty.lv2" }, "cannot write Empty.lv2: it is a folder" },
        BadInput { "UnwritableStateOutput", { "--state-out", "missing/s.state" }, "cannot write missing/s.state" },
        BadInput { "PluginMissing", { "--plugin", "Nowhere.vst3" }, "plug-in not found: ", Format::vst3, false },
        BadInput { "PluginNotLoadable", { "--plugin", "Fake.vst3" }, "Fake.vst3 as a VST3 plug-in", Format::vst3, false },
        BadInput { "Lv2BundleWithoutManifest", { "--lv2", "--plugin", "Empty.lv2" }, "is not an LV2 bundle", Format::lv2, false },
        BadInput { "Lv2UriUnknown", { "--lv2", "--plugin", "urn:nyvel:nothing" }, "could not load urn:nyvel:nothing", Format::lv2, false },
        BadInput { "StateFileMissing", { "--state-in", "none.state" }, "cannot read state file none.state" },
        BadInput { "StateFileForeign", { "--state-in", "foreign.state" }, "not a VST3 plug-in state" },
        BadInput { "UnknownOption", { "--loudness", "11" }, "unknown option --loudness" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderCli, AFailedRunLeavesAnEarlierOutputUntouched)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    std::ofstream (work / "out.wav") << "the previous render";
    // mix=7 lies outside the 0 to 1 range that KnobOutOfRange checks, so the run fails after
    // out.wav has been named as the output.
    const auto result = run (join ({ "-o", "out.wav", "--set", "mix=7" }, pluginArguments (Format::vst3)));
    EXPECT_NE (result.status, 0);
    EXPECT_EQ (readText (work / "out.wav"), "the previous render");
    // Only the old file remains; the failed run left no temporary or partial file beside it.
    EXPECT_EQ (filesInWork(), (std::vector<std::string> { "out.wav" }));
}

TEST_F (RenderCli, StateOfTheOtherFormatIsRefused)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // An LV2 run with only --state-out writes the state in the LV2 build's form.
    ASSERT_EQ (run (join ({ "--state-out", "lv2.state" }, pluginArguments (Format::lv2))).status, 0);
    const auto result = run (join ({ "--state-in", "lv2.state", "--list" }, pluginArguments (Format::vst3)));
    EXPECT_NE (result.status, 0);
    EXPECT_NE (result.err.find ("not a VST3 plug-in state"), std::string::npos) << result.err;
    // A refusal while loading the state must come before any listing reaches stdout.
    EXPECT_TRUE (result.out.empty()) << "nothing is listed after a failure";
}
