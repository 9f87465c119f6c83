// veltrin-render: plays a MIDI file through the built plug-in, as a host would, into a WAV file.
#include "render/CommandLine.h"
#include "render/DemoPhrase.h"
#include "render/HostedPlugin.h"
#include "render/ListFormat.h"
#include "render/MidiFileLoader.h"
#include "render/PendingFile.h"
#include "render/PluginLocation.h"
#include "render/RenderSession.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>

using namespace nyvel::render;

namespace
{
constexpr std::uintmax_t kMaxInputBytes = 64u << 20;

int fail (const std::string& message)
{
    std::cerr << "veltrin-render: error: " << message << std::endl;
    return 1;
}

bool readWholeFile (const std::string& path, const std::string& what, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    if (std::filesystem::is_directory (path, code))
    {
        error = "cannot read " + what + " " + path + ": it is a folder";
        return false;
    }
    const auto size = std::filesystem::file_size (path, code);
    if (code)
    {
        error = "cannot read " + what + " " + path + ": " + code.message();
        return false;
    }
    if (size > kMaxInputBytes)
    {
        error = what + " " + path + " is too large (over 64 MB)";
        return false;
    }
    std::ifstream in (path, std::ios::binary);
    bytes.resize ((std::size_t) size);
    if (! in.read (reinterpret_cast<char*> (bytes.data()), (std::streamsize) size))
    {
        error = "cannot read " + what + " " + path;
        return false;
    }
    return true;
}

bool writeWholeFile (const std::filesystem::path& path, const juce::MemoryBlock& data, std::string& error)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (static_cast<const char*> (data.getData()), (std::streamsize) data.getSize());
    out.close();
    if (! out)
        error = "cannot write " + path.string();
    return (bool) out;
}

std::optional<Timeline> loadTimeline (const Options& options, std::string& error)
{
    if (options.midiFile.empty())
        return demoPhrase (options.sampleRate);

    std::vector<std::uint8_t> bytes;
    if (! readWholeFile (options.midiFile, "MIDI file", bytes, error))
        return std::nullopt;
    auto timeline = loadMidiFile (bytes, options.sampleRate, error);
    if (! timeline)
        error = "MIDI file " + options.midiFile + ": " + error;
    return timeline;
}

// Progress on stderr at most once an interval (a second unless asked), so short renders stay
// quiet.
class ProgressPrinter
{
public:
    ProgressPrinter (double notesEnd, double intervalSeconds) : midiSeconds (notesEnd), interval (intervalSeconds) {}

    void operator() (double seconds)
    {
        const auto now = std::chrono::steady_clock::now();
        if (! lastPrint)
            lastPrint = now;
        if (now - *lastPrint < interval)
            return;
        lastPrint = now;
        std::fprintf (stderr, "rendering: %.1f s done (notes end at %.1f s, then the tail)\n", seconds, midiSeconds);
    }

private:
    double midiSeconds;
    std::chrono::duration<double> interval;
    std::optional<std::chrono::steady_clock::time_point> lastPrint;
};

void printSummary (const std::filesystem::path& file, const Options& options, int channels, const RenderSummary& summary)
{
    const auto seconds = (double) summary.frames / options.sampleRate;
    std::printf ("Wrote %s\n", std::filesystem::absolute (file).string().c_str());
    std::printf ("  %.2f s, %d Hz, %d channels, %s\n", seconds, options.sampleRate, channels,
                 options.sampleFormat == SampleFormat::pcm24 ? "24-bit" : "32-bit float");
    if (summary.peak > 0.0f)
        std::printf ("  peak %.2f dBFS, RMS %.2f dBFS\n", LevelMeter::toDecibels (summary.peak), LevelMeter::toDecibels (summary.rms));
    else
        std::printf ("  peak -inf dBFS, RMS -inf dBFS (the output is silent)\n");
    std::printf ("  rendered in %.2f s (%.1fx real time)\n", summary.wallSeconds,
                 summary.wallSeconds > 0.0 ? seconds / summary.wallSeconds : 0.0);
}

int run (const Options& options)
{
    std::string error;
    const auto timeline = loadTimeline (options, error);
    if (! timeline)
        return fail (error);

    std::optional<PendingFile> wavFile, stateFile;
    if (! options.output.empty())
    {
        wavFile.emplace (options.output);
        if (! wavFile->create (error))
            return fail (error);
    }
    if (! options.stateOut.empty())
    {
        if (wavFile && std::filesystem::absolute (options.stateOut) == std::filesystem::absolute (options.output))
            return fail ("--output and --state-out name the same file");
        stateFile.emplace (options.stateOut);
        if (! stateFile->create (error))
            return fail (error);
    }

    // JUCE's hosting needs its message manager; this thread acts as the host's message thread.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto location = ! options.plugin.empty()
                            ? options.plugin
                            : installedPluginPath (options.format, juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                                       .getFullPathName().toStdString()).string();
    auto plugin = HostedPlugin::load (options.format, location, options.sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return fail (error + (options.plugin.empty() ? " (install it with ./setup.sh run, or give --plugin)" : ""));

    const RenderSettings settings { options.sampleRate, options.blockSize, options.settleSeconds, options.sampleFormat };
    RenderSession session (plugin->instance(), settings);

    if (! options.stateIn.empty())
    {
        std::vector<std::uint8_t> bytes;
        if (! readWholeFile (options.stateIn, "state file", bytes, error))
            return fail (error);
        if (! plugin->loadState (juce::MemoryBlock (bytes.data(), bytes.size()), error))
            return fail ("state file " + options.stateIn + ": " + error);
    }
    for (const auto& [key, value] : options.settings)
        if (! plugin->set (key, value, error))
            return fail (error);
    session.processSilentBlock();

    if (stateFile && ! writeWholeFile (stateFile->temporary(), plugin->saveState(), error))
        return fail (error);
    if (options.list)
        std::cout << formatParameterList (plugin->parameters());

    RenderSummary summary;
    if (wavFile)
    {
        ProgressPrinter printer ((double) timeline->length / options.sampleRate, options.progressSeconds);
        std::function<void (double)> progress;
        if (! options.quiet)
            progress = std::ref (printer);
        if (! session.render (*timeline, wavFile->temporary(), summary, progress, error))
            return fail (error);
    }

    if ((stateFile && ! stateFile->commit (error)) || (wavFile && ! wavFile->commit (error)))
        return fail (error);

    if (wavFile && ! options.quiet)
        printSummary (wavFile->target(), options, plugin->instance().getTotalNumOutputChannels(), summary);
    if (stateFile && ! options.quiet)
        std::printf ("Saved the plug-in state to %s\n", std::filesystem::absolute (stateFile->target()).string().c_str());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::string error;
    const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc), error);
    if (! options)
        return fail (error);
    if (options->help)
    {
        std::cout << usageText();
        return 0;
    }

    return run (*options);
}
