#include "SettingsWriter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// JUCE needs its message manager and singletons alive for processors, threads and hosting.
// Every instance reads and may write the per-user MIDI settings file: the whole program runs
// with a home folder of its own so that no test touches the real user's files.
// `--write-settings=<file> <count>` makes this program the second writer of the settings-file
// test instead of running tests.
int main (int argc, char** argv)
{
    std::string home = (std::filesystem::temp_directory_path() / "nyvel-plugin-tests-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const juce::String writer = argc == 3 ? argv[1] : "";
        if (writer.startsWith ("--write-settings="))
            result = writeSettingsRepeatedly (juce::File (writer.fromFirstOccurrenceOf ("=", false, false)),
                                              juce::String (argv[2]).getIntValue());
        else
        {
            ::testing::InitGoogleTest (&argc, argv);
            result = RUN_ALL_TESTS();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
