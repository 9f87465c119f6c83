// Checks a DAW's exported WAV files for the host tests:
//   nyvel_wav_check peak FILE
//   nyvel_wav_check onsets FILE EARLY LATE SAMPLE...   (onsets of the mixdown, within -EARLY/+LATE)
//   nyvel_wav_check compare FILE_A FILE_B TOLERANCE    (same length and channels, every sample within TOLERANCE)
// Prints what it measured; exits 0 when the check holds, 1 when not, 2 on bad arguments or files.
#include "support/Onsets.h"
#include "support/WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// On failure this prints the path and the reader's message to stderr and returns false; every
// caller maps false to exit code 2.
bool load (const char* path, nyvel::test::WavFile& wav)
{
    std::string error;
    if (nyvel::test::readWavFile (path, wav, error))
        return true;
    std::fprintf (stderr, "%s: %s\n", path, error.c_str());
    return false;
}

// No threshold is checked here: once the file loads, the measured peak is only printed and the
// exit code is 0.
int peak (const char* path)
{
    nyvel::test::WavFile wav;
    if (! load (path, wav))
        return 2;
    std::printf ("peak %.9g over %zu frames at %d Hz\n", wav.peak(), wav.frames(), wav.sampleRate);
    return 0;
}

// Channels are mixed to one signal before detection. Every onset found is printed as a frame
// position whether or not it matches. An empty mismatch text from compareOnsets is the only
// success.
int onsets (const char* path, std::int64_t early, std::int64_t late, const std::vector<std::int64_t>& expected)
{
    nyvel::test::WavFile wav;
    if (! load (path, wav))
        return 2;
    const auto mono = wav.mixdown();
    const auto found = nyvel::test::detectOnsets (mono, wav.sampleRate);
    const auto mismatch = nyvel::test::compareOnsets (found, expected, early, late);
    std::printf ("onsets:");
    for (auto onset : found)
        std::printf (" %lld", (long long) onset);
    std::printf ("\n%s\n", mismatch.empty() ? "onsets as expected" : mismatch.c_str());
    return mismatch.empty() ? 0 : 1;
}

int compare (const char* pathA, const char* pathB, double tolerance)
{
    nyvel::test::WavFile a, b;
    if (! load (pathA, a) || ! load (pathB, b))
        return 2;
    // The loop below indexes b with a's channel and frame counts, so it may only run after these
    // shapes match; rates must match too for frame positions to mean the same time.
    if (a.channels != b.channels || a.frames() != b.frames() || a.sampleRate != b.sampleRate)
    {
        std::printf ("different shapes: %d ch × %zu frames at %d Hz against %d ch × %zu frames at %d Hz\n", a.channels,
                     a.frames(), a.sampleRate, b.channels, b.frames(), b.sampleRate);
        return 1;
    }
    // The strict comparison keeps the first frame of the largest difference across all channels;
    // identical files leave 0 at frame 0, and the channel is not reported.
    double worst = 0.0;
    std::size_t worstFrame = 0;
    for (std::size_t ch = 0; ch < a.samples.size(); ++ch)
        for (std::size_t i = 0; i < a.frames(); ++i)
            if (const double d = std::fabs ((double) a.samples[ch][i] - b.samples[ch][i]); d > worst)
            {
                worst = d;
                worstFrame = i;
            }
    std::printf ("largest difference %.9g at frame %zu (tolerance %.9g)\n", worst, worstFrame, tolerance);
    // The tolerance is inclusive: a difference exactly equal to it passes.
    return worst <= tolerance ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // args drops the program name, so args[k] is argv[k + 1]; the handlers take argv directly with
    // that offset.
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "peak")
        return peak (argv[2]);
    // Exactly four arguments give an empty expected list; extra ones from argv[5] on are expected
    // onset frames.
    if (args.size() >= 4 && args[0] == "onsets")
    {
        std::vector<std::int64_t> expected;
        for (std::size_t i = 4; i < args.size(); ++i)
            expected.push_back (std::atoll (args[i].c_str()));
        return onsets (argv[2], std::atoll (argv[3]), std::atoll (argv[4]), expected);
    }
    if (args.size() == 4 && args[0] == "compare")
        return compare (argv[2], argv[3], std::atof (argv[4]));
    std::fprintf (stderr, "usage: nyvel_wav_check peak FILE | onsets FILE EARLY LATE SAMPLE... | compare A B TOLERANCE\n");
    return 2;
}
