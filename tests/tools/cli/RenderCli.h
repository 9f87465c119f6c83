#pragma once

// Runs the built veltrin-render against the built plug-in bundles, as a user would from a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace nyvel::test
{
namespace fs = std::filesystem;

enum class Format { vst3, lv2 };

inline std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

inline std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

inline std::string readText (const fs::path& path)
{
    std::ifstream in (path);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Debug builds of JUCE (the tool's and the plug-in's) announce their version and log their
// assertions on stderr; neither is the tool's own output.
inline std::string withoutJuceDebugLines (const std::string& text)
{
    std::string kept;
    std::size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare (start, 6, "JUCE v") != 0 && text.compare (start, 22, "JUCE Assertion failure") != 0)
            kept += text.substr (start, end - start);
        start = end;
    }
    return kept;
}

struct ToolRun
{
    int status = -1;
    std::string out, err;
};

// A fresh working folder per test; the tool's console output is kept outside it, so the folder
// holds exactly what the tool wrote next to the test's own inputs.
class RenderCli : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        auto name = std::string (info->test_suite_name()) + "-" + info->name();
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '-';
        root = fs::temp_directory_path() / ("nyvel-render-cli-" + name);
        fs::remove_all (root);
        work = root / "work";
        fs::create_directories (work);
    }

    void TearDown() override
    {
        if (! HasFailure())
            fs::remove_all (root);
    }

    ToolRun run (const std::vector<std::string>& arguments) const
    {
        // A home of its own keeps the user's installed plug-ins and settings out of the test.
        // Sanitizer builds: LeakSanitizer keeps its table of used suppressions to itself.
        std::string command = "cd " + quoted (work.string()) + " && HOME=" + quoted (root.string())
                            + " LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\" " + quoted (NYVEL_RENDER_EXE);
        for (const auto& argument : arguments)
            command.append (" ").append (quoted (argument));
        command += " > " + quoted ((root / "stdout").string()) + " 2> " + quoted ((root / "stderr").string());
        const int raw = std::system (command.c_str());
        return { WIFEXITED (raw) ? WEXITSTATUS (raw) : -1, readText (root / "stdout"),
                 withoutJuceDebugLines (readText (root / "stderr")) };
    }

    std::vector<std::string> filesInWork() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (work))
            names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> pluginArguments (Format format)
    {
        if (format == Format::vst3)
            return { "--plugin", NYVEL_VST3_BUNDLE };
        return { "--lv2", "--plugin", NYVEL_LV2_BUNDLE };
    }

    static bool pluginsBuilt() { return fs::exists (NYVEL_VST3_BUNDLE) && fs::exists (NYVEL_LV2_BUNDLE); }

    static std::vector<std::string> join (std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    fs::path root, work;
};

// The line of --list output for a parameter identifier.
inline std::string listLine (const std::string& listing, const std::string& id)
{
    std::size_t start = 0;
    while (start < listing.size())
    {
        const auto end = listing.find ('\n', start);
        const auto line = listing.substr (start, end - start);
        if (line.rfind (id + " ", 0) == 0)
            return line;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// A short, dry, plucked sound for onset checks: instant attack, fast decay to nothing, no reverb,
// chorus or drift.
inline std::vector<std::string> pluckedSoundSettings()
{
    return { "--set", "swell=0", "--set", "decay=0.05", "--set", "sustain=0", "--set", "release=0.02", "--set", "space=0",
             "--set", "ensemble=0", "--set", "motion=0", "--set", "mix=0", "--set", "bow=0" };
}

// Every parameter the host should see.
inline const char* const kParameterIds[] = { "register", "bow", "glass", "tone", "ensemble", "swell", "decay", "sustain",
                                             "release", "motion", "space", "volume", "mix", "b_attack", "b_decay", "b_sustain",
                                             "b_release", "b_pitch", "octave", "mode", "layer_b", "b_amount", "dir_bright",
                                             "dir_len", "dir_move", "dir_aggr", "dir_dirt" };

} // namespace nyvel::test

// In a RenderCli test: skip, saying why, when the plug-in bundles were not built.
#define SKIP_UNLESS_PLUGINS_BUILT()                                                                             \
    if (! pluginsBuilt())                                                                                       \
        GTEST_SKIP() << "plug-in binary not built: " << NYVEL_VST3_BUNDLE << " / " << NYVEL_LV2_BUNDLE;
