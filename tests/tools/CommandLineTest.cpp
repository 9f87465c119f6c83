/*
 * Tests parseCommandLine on argument lists: the defaults, every option in both its separate-value
 * and --name=value spellings, and which commands need no output file. A table of bad argument
 * lists follows, where each parse must return no options and leave a single-line reason in the
 * error string.
 */
#include "render/CommandLine.h"

#include <gtest/gtest.h>

using namespace nyvel::render;

namespace
{
// Takes the arguments by value so that tests can pass a braced list of strings.
std::optional<Options> parse (std::vector<std::string> arguments, std::string& error)
{
    return parseCommandLine (arguments, error);
}
} // namespace

TEST (CommandLine, DefaultsRenderTheDemoThroughTheVst3At48kHz24Bit)
{
    std::string error;
    // An output file alone is enough, and every other field keeps its default.
    const auto options = parse ({ "-o", "out.wav" }, error);
    ASSERT_TRUE (options) << error;
    EXPECT_EQ (options->output, "out.wav");
    EXPECT_EQ (options->midiFile, "");
    EXPECT_EQ (options->format, PluginFormat::vst3);
    EXPECT_EQ (options->sampleRate, 48000);
    EXPECT_EQ (options->blockSize, 512);
    EXPECT_EQ (options->sampleFormat, SampleFormat::pcm24);
    EXPECT_EQ (options->plugin, "");
    EXPECT_FALSE (options->list);
}

TEST (CommandLine, ReadsEveryOptionInBothSpellings)
{
    std::string error;
    // --bits 32 selects 32-bit float. --set may repeat and splits at the first '=' after the
    // option's own, so "--set=layer_b=Warm Blanket" gives the ID layer_b. Its value keeps spaces
    // and may be empty, and the settings keep their command-line order.
    const auto options = parse ({ "--lv2", "song.mid", "--output=o.wav", "--bits", "32", "--rate=96000", "--block", "64",
                                  "--plugin", "/p/X.lv2", "--set", "mix=0.5", "--set=layer_b=Warm Blanket", "--set", "mode=",
                                  "--state-in", "a.state", "--state-out=b.state", "--list", "--settle", "0.25", "--progress=2.5",
                                  "--quiet" },
                                error);
    ASSERT_TRUE (options) << error;
    EXPECT_EQ (options->format, PluginFormat::lv2);
    EXPECT_EQ (options->midiFile, "song.mid");
    EXPECT_EQ (options->output, "o.wav");
    EXPECT_EQ (options->sampleFormat, SampleFormat::float32);
    EXPECT_EQ (options->sampleRate, 96000);
    EXPECT_EQ (options->blockSize, 64);
    EXPECT_EQ (options->plugin, "/p/X.lv2");
    const std::vector<std::pair<std::string, std::string>> settings { { "mix", "0.5" }, { "layer_b", "Warm Blanket" }, { "mode", "" } };
    EXPECT_EQ (options->settings, settings);
    EXPECT_EQ (options->stateIn, "a.state");
    EXPECT_EQ (options->stateOut, "b.state");
    EXPECT_TRUE (options->list);
    EXPECT_DOUBLE_EQ (options->settleSeconds, 0.25);
    EXPECT_DOUBLE_EQ (options->progressSeconds, 2.5);
    EXPECT_TRUE (options->quiet);
}

TEST (CommandLine, ListingOrSavingStateAloneNeedsNoOutput)
{
    std::string error;
    // --list or --state-out alone counts as something to do, so no output file is required.
    EXPECT_TRUE (parse ({ "--list" }, error)) << error;
    EXPECT_TRUE (parse ({ "--state-out", "s" }, error)) << error;
    const auto help = parse ({ "--help" }, error);
    ASSERT_TRUE (help) << error;
    // --help parses as a success with the help flag set.
    EXPECT_TRUE (help->help);
}

struct BadArguments
{
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
};

class CommandLineRejects : public testing::TestWithParam<BadArguments>
{
};

// Each case must fail, name its reason somewhere in the message and keep the message on one line.
TEST_P (CommandLineRejects, WithAOneLineReason)
{
    std::string error;
    EXPECT_FALSE (parseCommandLine (GetParam().arguments, error));
    EXPECT_NE (error.find (GetParam().reason), std::string::npos) << error;
    EXPECT_EQ (error.find ('\n'), std::string::npos);
}

// Most cases add --list so that the command has something to do and only the fault under test can
// fail it. A MIDI file alone has nothing to do, 44100.5 fails as a sample rate that is not whole,
// and 16 fails as a bit depth. Each name field becomes part of a test name, so it holds only
// letters.
INSTANTIATE_TEST_SUITE_P (
    Cases, CommandLineRejects,
    testing::Values (
        BadArguments { "NothingToDo", { "song.mid" }, "nothing to do" },
        BadArguments { "UnknownOption", { "--list", "--loud" }, "unknown option --loud" },
        BadArguments { "MissingValue", { "--list", "--rate" }, "--rate needs a value" },
        BadArguments { "EmptyOutput", { "--output=" }, "needs a non-empty value" },
        BadArguments { "FlagWithValue", { "--list=yes" }, "takes no value" },
        BadArguments { "RateTooLow", { "--list", "--rate", "100" }, "sample rate" },
        BadArguments { "RateNotWhole", { "--list", "--rate", "44100.5" }, "sample rate" },
        BadArguments { "BlockZero", { "--list", "--block", "0" }, "block size" },
        BadArguments { "BitsSixteen", { "--list", "--bits", "16" }, "bits must be 24" },
        BadArguments { "SettleNegative", { "--list", "--settle", "-1" }, "settle time" },
        BadArguments { "ProgressZero", { "--list", "--progress", "0" }, "progress interval" },
        BadArguments { "SetWithoutEquals", { "--list", "--set", "mix" }, "ID=VALUE" },
        BadArguments { "SetWithoutId", { "--list", "--set", "=0.5" }, "ID=VALUE" },
        BadArguments { "TwoMidiFiles", { "-o", "x.wav", "a.mid", "b.mid" }, "more than one MIDI file" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
