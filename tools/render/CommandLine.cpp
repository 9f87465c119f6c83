/*
 * Parses the render tool's command line into Options and supplies its help text. parseCommandLine
 * walks the arguments once. Each option reads its value either inline as "--name=value" or from
 * the next argument, checks the value's range and writes it into Options. After the loop it allows
 * at most one positional MIDI file and requires something to do. A failure returns no Options and
 * sets a one-line reason in error.
 */
#include "render/CommandLine.h"

#include <cmath>

namespace nyvel::render
{
namespace
{
// Accepts only a number that parseNumber reads with no fractional part and within [low, high]. For
// the rate, a value read as 44100.0 passes and 44100.5 fails. value is written only on success.
bool parseInteger (const std::string& text, int low, int high, int& value)
{
    double number = 0.0;
    if (! parseNumber (text, number) || number != std::floor (number) || number < low || number > high)
        return false;
    value = (int) number;
    return true;
}
} // namespace

std::optional<Options> parseCommandLine (const std::vector<std::string>& arguments, std::string& error)
{
    Options options;
    std::vector<std::string> positional;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        std::optional<std::string> inlineValue;
        // Only options that begin with "--" are split at their first '=', so "-o=x" is not split
        // and is later rejected as an unknown option.
        if (argument.starts_with ("--") && argument.find ('=') != std::string::npos)
        {
            inlineValue = argument.substr (argument.find ('=') + 1);
            argument = argument.substr (0, argument.find ('='));
        }

        // When there is no inline value, this takes the next argument and advances i past it, so
        // that argument is not parsed as an option.
        const auto value = [&] () -> std::optional<std::string>
        {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            error = "option " + argument + " needs a value";
            return std::nullopt;
        };
        const auto noValue = [&]
        {
            if (inlineValue)
                error = "option " + argument + " takes no value";
            return ! inlineValue;
        };

        // Help returns at once, so the remaining arguments and the final "nothing to do" check are
        // skipped.
        if (argument == "-h" || argument == "--help")
        {
            options.help = true;
            return options;
        }
        else if (argument == "--list" || argument == "--vst3" || argument == "--lv2" || argument == "--quiet")
        {
            if (! noValue())
                return std::nullopt;
            // |= keeps a flag set if it appears more than once. For the format, the last of --vst3
            // and --lv2 wins.
            options.list |= argument == "--list";
            options.quiet |= argument == "--quiet";
            if (argument == "--vst3" || argument == "--lv2")
                options.format = argument == "--vst3" ? PluginFormat::vst3 : PluginFormat::lv2;
        }
        else if (argument == "-o" || argument == "--output" || argument == "--plugin" || argument == "--state-in"
                 || argument == "--state-out")
        {
            const auto text = value();
            if (! text)
                return std::nullopt;
            if (text->empty())
            {
                error = "option " + argument + " needs a non-empty value";
                return std::nullopt;
            }
            // All four options store a path or URI, and a repeated option overwrites the earlier
            // value.
            auto& target = argument == "--plugin" ? options.plugin
                         : argument == "--state-in" ? options.stateIn
                         : argument == "--state-out" ? options.stateOut
                                                     : options.output;
            target = *text;
        }
        else if (argument == "--rate" || argument == "--block" || argument == "--bits")
        {
            const auto text = value();
            if (! text)
                return std::nullopt;
            int number = 0;
            // parseInteger writes into options only on success. A failure is detected by error
            // becoming non-empty, so error must be empty when parseCommandLine is called.
            if (argument == "--rate" && ! parseInteger (*text, 8000, 384000, options.sampleRate))
                error = "sample rate must be a whole number of Hz from 8000 to 384000, not '" + *text + "'";
            else if (argument == "--block" && ! parseInteger (*text, 1, 16384, options.blockSize))
                error = "block size must be a whole number from 1 to 16384, not '" + *text + "'";
            else if (argument == "--bits" && (! parseInteger (*text, 24, 32, number) || (number != 24 && number != 32)))
                error = "bits must be 24 (integer) or 32 (float), not '" + *text + "'";
            if (! error.empty())
                return std::nullopt;
            if (argument == "--bits")
                options.sampleFormat = number == 24 ? SampleFormat::pcm24 : SampleFormat::float32;
        }
        else if (argument == "--settle" || argument == "--progress")
        {
            const auto text = value();
            if (! text)
                return std::nullopt;
            const bool settle = argument == "--settle";
            double& seconds = settle ? options.settleSeconds : options.progressSeconds;
            const double lowest = settle ? 0.0 : 0.01;
            const double highest = settle ? 60.0 : 3600.0;
            // seconds is written into options before the range check. On failure the whole Options
            // is discarded anyway.
            if (! parseNumber (*text, seconds) || seconds < lowest || seconds > highest)
            {
                error = settle ? "settle time must be from 0 to 60 seconds, not '" + *text + "'"
                               : "progress interval must be from 0.01 to 3600 seconds, not '" + *text + "'";
                return std::nullopt;
            }
        }
        else if (argument == "--set")
        {
            const auto text = value();
            if (! text)
                return std::nullopt;
            // The split is at the first '=', so the value may itself contain '=' and may be empty,
            // but the identifier may not.
            const auto equals = text->find ('=');
            if (equals == std::string::npos || equals == 0)
            {
                error = "--set needs ID=VALUE, not '" + *text + "'";
                return std::nullopt;
            }
            options.settings.emplace_back (text->substr (0, equals), text->substr (equals + 1));
        }
        else if (argument.size() > 1 && argument.front() == '-')
        {
            error = "unknown option " + argument + " (see --help)";
            return std::nullopt;
        }
        else
        {
            positional.push_back (argument);
        }
    }

    // Both names are quoted so the user sees which extra argument caused the error.
    if (positional.size() > 1)
    {
        error = "more than one MIDI file given ('" + positional[0] + "', '" + positional[1] + "')";
        return std::nullopt;
    }
    if (! positional.empty())
        options.midiFile = positional.front();

    // --state-out alone is enough: the state can be saved without rendering audio.
    if (options.output.empty() && options.stateOut.empty() && ! options.list)
    {
        error = "nothing to do: give --output FILE.wav, --state-out FILE or --list (see --help)";
        return std::nullopt;
    }
    return options;
}

std::string usageText()
{
    return R"(usage: veltrin-render [options] [MIDI-FILE]

Plays a standard MIDI file (type 0 or 1), or a short demo phrase when none is given, through the
built Nyvel Veltrin plug-in and writes the result, with the sound's tail, to a WAV file. The tail
ends once the output has stayed below -100 dBFS for 0.2 s, or after the plug-in's tail length
(30 s when the plug-in reports none).

  -o, --output FILE      WAV file to write
      --bits 24|32       24-bit integer (default) or 32-bit float samples
      --rate HZ          sample rate (default 48000)
      --block N          block size (default 512)
      --vst3 | --lv2     plug-in format to host (default VST3)
      --plugin PATH      plug-in bundle (or LV2 URI); default: the installed plug-in
      --set ID=VALUE     set a parameter by identifier or name; numbers 0 to 1 for knobs,
                         a label or a 0-based index for choices; repeatable
      --state-in FILE    load a plug-in state saved by --state-out (same format)
      --state-out FILE   save the plug-in state after the parameters are set
      --list             list the parameters with their ranges and current values
      --settle SECONDS   time the plug-in gets, in real time, to build its sounds
                         before the first note (default 1)
      --progress SECONDS least time between two progress lines (default 1)
      --quiet            no progress or summary
  -h, --help             this text

Files are written only when everything succeeded. Exit status: 0 on success, 1 on any error.
)";
}

} // namespace nyvel::render
