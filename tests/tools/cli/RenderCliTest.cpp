/*
 * Runs the render tool end to end against the built plug-ins and checks its listing, parameter
 * setting, state files, rendered WAV files and printed summaries. RenderCliFormats repeats the
 * listing, setting, state and layer-B preset tests for the VST3 and LV2 builds; the other tests
 * use VST3. Each test builds its inputs in the work folder, often with MidiFileBuilder, and calls
 * run with its own options joined to pluginArguments. It then reads the status, stdout, stderr and
 * the written files. Tests that measure sound skip when the plug-in renders silence, because
 * onsets, tails and differences would tell nothing then.
 */
#include "cli/RenderCli.h"
#include "support/MidiFileBuilder.h"
#include "support/Onsets.h"
#include "support/WavFile.h"

#include <cmath>

using namespace nyvel::test;

// Parameterised by plug-in format; formatName turns each value into the test name suffix.
class RenderCliFormats : public RenderCli, public testing::WithParamInterface<Format>
{
};

TEST_P (RenderCliFormats, ListsEveryParameterWithItsIdentifierRangeAndValueAndWritesNothing)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    const auto result = run (join ({ "--list" }, pluginArguments (GetParam())));
    ASSERT_EQ (result.status, 0) << result.err;

    // kParameterIds is the full set each format must show; a missing line for any one of them
    // fails the test.
    for (const char* id : kParameterIds)
        EXPECT_FALSE (listLine (result.out, id).empty()) << "no line for " << id << " in\n" << result.out;
    EXPECT_EQ (result.out.find ("MIDI CC"), std::string::npos) << "the VST3 controller proxies are not the plug-in's";
    EXPECT_EQ (result.out.find ("Bypass"), std::string::npos);

    // A knob line shows 'min to max = value '; mix starts at 0, and the trailing space keeps a
    // value such as 0.05 from matching.
    EXPECT_NE (listLine (result.out, "mix").find ("0 to 1 = 0 "), std::string::npos) << listLine (result.out, "mix");
    // swell's line carries its label Attack, which is how --set Attack=0.9 reaches swell in the
    // next test.
    EXPECT_NE (listLine (result.out, "swell").find ("Attack"), std::string::npos);
    // A choice line shows its count, the current text and index, then every text separated by
    // bars; mode starts at Poly, index 2.
    EXPECT_NE (listLine (result.out, "mode").find ("choice of 3 = \"Poly\" (index 2): Mono | Uni | Poly"), std::string::npos)
        << listLine (result.out, "mode");
    EXPECT_NE (listLine (result.out, "b_pitch").find ("\"0\" (index 2): -24 | -12 | 0 | +7 | +12"), std::string::npos)
        << listLine (result.out, "b_pitch");
    // Listing alone creates no file in the work folder.
    EXPECT_TRUE (filesInWork().empty());
}

TEST_P (RenderCliFormats, SetsParametersByIdentifierNameLabelAndIndex)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Each --set names its parameter or value a different way: identifier mix, label Attack for
    // swell, index 0 for mode (Mono), choice texts for b_pitch, octave and dir_len, and the name
    // Mutate amount for b_amount.
    const auto result = run (join ({ "--list", "--set", "mix=0.5", "--set", "Attack=0.9", "--set", "mode=0", "--set",
                                     "b_pitch=+7", "--set", "octave=-1", "--set", "dir_len=+", "--set", "Mutate amount=1" },
                                   pluginArguments (GetParam())));
    ASSERT_EQ (result.status, 0) << result.err;
    // The trailing space keeps '= 0.5 ' from matching a longer value such as 0.55.
    EXPECT_NE (listLine (result.out, "mix").find ("= 0.5 "), std::string::npos) << listLine (result.out, "mix");
    EXPECT_NE (listLine (result.out, "swell").find ("= 0.9 "), std::string::npos) << listLine (result.out, "swell");
    EXPECT_NE (listLine (result.out, "mode").find ("= \"Mono\""), std::string::npos) << listLine (result.out, "mode");
    EXPECT_NE (listLine (result.out, "b_pitch").find ("= \"+7\""), std::string::npos) << listLine (result.out, "b_pitch");
    EXPECT_NE (listLine (result.out, "octave").find ("= \"-1\""), std::string::npos) << listLine (result.out, "octave");
    EXPECT_NE (listLine (result.out, "dir_len").find ("= \"+\""), std::string::npos) << listLine (result.out, "dir_len");
    EXPECT_NE (listLine (result.out, "b_amount").find ("= 1 "), std::string::npos) << listLine (result.out, "b_amount");
}

TEST_P (RenderCliFormats, StateFilesCarryParametersIntoTheNextRun)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // There is no MIDI file and no -o, so the state should be the only file written.
    const auto saved = run (join ({ "--set", "space=0.125", "--set", "mode=Uni", "--set", "dir_dirt=-", "--state-out", "my.state" },
                                  pluginArguments (GetParam())));
    ASSERT_EQ (saved.status, 0) << saved.err;
    EXPECT_EQ (filesInWork(), (std::vector<std::string> { "my.state" }));

    // A fresh process loads the state, so the listed values can only come from the file.
    const auto loaded = run (join ({ "--state-in", "my.state", "--list" }, pluginArguments (GetParam())));
    ASSERT_EQ (loaded.status, 0) << loaded.err;
    EXPECT_NE (listLine (loaded.out, "space").find ("= 0.125 "), std::string::npos) << listLine (loaded.out, "space");
    EXPECT_NE (listLine (loaded.out, "mode").find ("= \"Uni\""), std::string::npos) << listLine (loaded.out, "mode");
    EXPECT_NE (listLine (loaded.out, "dir_dirt").find ("= \"-\""), std::string::npos) << listLine (loaded.out, "dir_dirt");
    // Settings after --state-in win over the state.
    const auto overridden = run (join ({ "--state-in", "my.state", "--set", "space=0.75", "--list" }, pluginArguments (GetParam())));
    EXPECT_NE (listLine (overridden.out, "space").find ("= 0.75 "), std::string::npos) << listLine (overridden.out, "space");
}

// The render waits for the plug-in's layer-B worker, so the chosen preset plays from the first
// note even without settle time, and every render of it is the same, chosen by index or name.
TEST_P (RenderCliFormats, TheChosenLayerBPresetPlaysFromTheFirstNote)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    MidiFileBuilder file (0, 96);
    // Two notes start together and last one quarter note at 96 ticks per quarter.
    file.addTrack().noteOn (0, 48, 110).noteOn (0, 60, 110).noteOff (96, 48).noteOff (0, 60).endOfTrack();
    file.save (work / "notes.mid");
    // Renders notes.mid with mix=1, no settle time and 32-bit float for the given layer_b value,
    // and returns the mono mixdown.
    const auto render = [&] (const std::string& preset, const std::string& out)
    {
        const auto result = run (join ({ "notes.mid", "--settle", "0", "--bits", "32", "--set", "mix=1", "--set", "layer_b=" + preset,
                                         "-o", out },
                                       pluginArguments (GetParam())));
        EXPECT_EQ (result.status, 0) << result.err;
        WavFile wav;
        std::string error;
        EXPECT_TRUE (nyvel::test::readWavFile (work / out, wav, error)) << error;
        return wav.mixdown();
    };
    const auto first = render ("70", "first.wav");
    const auto second = render ("33", "second.wav");
    // The 4800 samples compared below are the first tenth of a second at 48 kHz, so both renders
    // must be at least that long.
    ASSERT_GT (first.size(), 4800u);
    ASSERT_GT (second.size(), 4800u);

    // The first tenth of a second already differs by much more than any level difference could.
    double difference = 0.0, level = 0.0;
    // Sums the squared sample differences and the two renders' combined energy over the opening
    // 4800 samples.
    for (size_t i = 0; i < 4800; ++i)
    {
        difference += std::pow ((double) first[i] - second[i], 2.0);
        level += std::pow ((double) first[i], 2.0) + std::pow ((double) second[i], 2.0);
    }
    // A near-silent pair would make the ratio meaningless, so silence fails here.
    ASSERT_GT (level, 1e-6);
    // Difference energy must exceed a tenth of the combined energy; for example, identical signals
    // give 0 and one signal against its negation gives 4a² / 2a² = 2.
    EXPECT_GT (difference / level, 0.1);
    // Repeating preset 70 must match sample for sample, and naming preset 33 by its name must
    // sound the same as giving its index.
    EXPECT_TRUE (render ("70", "again.wav") == first);
    EXPECT_TRUE (render ("Warm Blanket", "named.wav") == second);
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderCliFormats, testing::Values (Format::vst3, Format::lv2), formatName);

TEST_F (RenderCli, RendersTheDemoPhraseInTheRequestedFormatAndSummarisesIt)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Without a MIDI file the tool plays its demo phrase; here it renders at 44.1 kHz in blocks of
    // 100 samples after half a second of settle time.
    const auto result = run (join ({ "-o", "demo.wav", "--bits", "32", "--rate", "44100", "--block", "100", "--settle", "0.5" },
                                   pluginArguments (Format::vst3)));
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_EQ (filesInWork(), (std::vector<std::string> { "demo.wav" }));

    WavFile wav;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "demo.wav", wav, error)) << error;
    // WAV format tag 3 is IEEE float, as --bits 32 asks.
    EXPECT_EQ (wav.formatTag, 3);
    EXPECT_EQ (wav.bitsPerSample, 32);
    EXPECT_EQ (wav.sampleRate, 44100);
    EXPECT_EQ (wav.channels, 2);
    // The demo's notes last 5.4 s; the tail may add at most the plug-in's 20 s.
    EXPECT_GE (wav.frames(), (std::size_t) (5.4 * 44100));
    // Upper bound: 25.4 × 44100 = 1120140 frames, plus one 100-frame block because a render stops
    // at a block end.
    EXPECT_LE (wav.frames(), (std::size_t) (25.4 * 44100) + 100);

    char duration[32];
    // The summary must print the length to two decimals as computed from the file's frame count;
    // for example, 238140 frames give '5.40 s, 44100 Hz'.
    std::snprintf (duration, sizeof (duration), "%.2f s, 44100 Hz", (double) wav.frames() / 44100.0);
    EXPECT_NE (result.out.find ((work / "demo.wav").string()), std::string::npos) << result.out;
    EXPECT_NE (result.out.find (duration), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("32-bit float"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("peak "), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("RMS "), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("x real time"), std::string::npos) << result.out;
}

TEST_F (RenderCli, TheTailEndsOnceTheOutputHasFallenSilent)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // No --rate is given, so the arithmetic below assumes 48 kHz.
    const auto result = run (join ({ "-o", "demo.wav", "--bits", "32", "--settle", "0.5" }, pluginArguments (Format::vst3)));
    ASSERT_EQ (result.status, 0) << result.err;
    WavFile wav;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "demo.wav", wav, error)) << error;
    if (wav.peak() == 0.0f)
        GTEST_SKIP() << "plug-in renders silence (peak 0 in the demo render)";

    // The last sample at or above -100 dBFS, then exactly the 0.2 s of quiet that ends a render
    // (up to one block more, as renders stop at block ends).
    std::size_t lastLoud = 0;
    // Finds the latest frame in any channel whose magnitude reaches 1e-5, which is -100 dBFS.
    for (const auto& channel : wav.samples)
        for (std::size_t i = 0; i < channel.size(); ++i)
            if (std::fabs (channel[i]) >= 1.0e-5f)
                lastLoud = std::max (lastLoud, i);
    // Counts the quiet frames after the last loud one.
    const auto quietEnd = wav.frames() - 1 - lastLoud;
    // 5.4 × 48000 = 259200, so sound must still be ringing after the demo's last note ends.
    EXPECT_GT (lastLoud, (std::size_t) (5.4 * 48000)) << "the sound rings on after the last note-off";
    // 9600 frames are 0.2 s at 48 kHz; the upper bound of 9600 + 512 allows for the block in which
    // the render stops.
    EXPECT_GE (quietEnd, 9600u);
    EXPECT_LT (quietEnd, 9600u + 512u);
}

TEST_F (RenderCli, TwoRendersOfTheSameMidiFileAreBitIdentical)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    MidiFileBuilder file (1, 96);
    // The tempo goes from 500000 to 400000 microseconds per quarter (120 to 150 bpm) at tick 192,
    // so the tempo map is part of what must repeat exactly.
    file.addTrack().tempo (0, 500000).tempo (192, 400000).endOfTrack();
    auto& notes = file.addTrack();
    for (int i = 0; i < 8; ++i)
        notes.noteOn (i == 0 ? 0 : 24, 48 + 5 * i, 60 + 8 * i).noteOff (48, 48 + 5 * i);
    notes.noteOn (0, 60).noteOn (0, 64).noteOn (0, 67).noteOff (192, 60).noteOff (0, 64).noteOff (0, 67).endOfTrack();
    file.save (work / "phrase.mid");

    // Both runs share these arguments; only the output name differs.
    const auto arguments = join ({ "phrase.mid", "--set", "mix=0.5", "--set", "motion=0.8" }, pluginArguments (Format::vst3));
    ASSERT_EQ (run (join (arguments, { "-o", "first.wav" })).status, 0);
    ASSERT_EQ (run (join (arguments, { "-o", "second.wav" })).status, 0);
    const auto first = nyvel::test::readBytes (work / "first.wav");
    // More than 288000 bytes, so two tiny or empty files cannot pass as identical.
    EXPECT_GT (first.size(), 48000u * 6u);
    // The whole files are compared, header included.
    EXPECT_TRUE (first == nyvel::test::readBytes (work / "second.wav"));
}

TEST_F (RenderCli, TheBlockSizeDoesNotMoveTheNotesOrChangeTheSound)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    MidiFileBuilder file (0, 96);
    // At 120 bpm the second note starts 24 ticks, or 6000 samples, in: exactly 20 blocks of 300,
    // but inside the twelfth block of 512.
    file.addTrack().noteOn (0, 48, 110).noteOn (24, 60, 90).noteOff (96, 48).noteOff (0, 60).endOfTrack();
    file.save (work / "notes.mid");
    const auto arguments = join ({ "notes.mid", "--bits", "32", "--set", "mix=0.5" }, pluginArguments (Format::vst3));
    ASSERT_EQ (run (join (arguments, { "-o", "b512.wav", "--block", "512" })).status, 0);
    ASSERT_EQ (run (join (arguments, { "-o", "b300.wav", "--block", "300" })).status, 0);

    WavFile a, b;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "b512.wav", a, error)) << error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "b300.wav", b, error)) << error;
    if (a.peak() == 0.0f)
        GTEST_SKIP() << "plug-in renders silence (peak 0 in the two-note render)";

    // The tails end at a block's end, so the lengths may differ. While the notes sound, the
    // samples are the same to the bit; once the engines fall below 1e-7 each goes quiet at a
    // block boundary of its own, which leaves differences below that.
    const std::size_t frames = std::min (a.frames(), b.frames());
    // At least one second of common audio at 48 kHz.
    ASSERT_GT (frames, 48000u);
    double worst = 0.0;
    std::size_t firstDifference = frames;
    // Records the largest difference and the earliest frame where any channel differs;
    // firstDifference stays at frames when the files agree throughout.
    for (std::size_t ch = 0; ch < a.samples.size(); ++ch)
        for (std::size_t i = 0; i < frames; ++i)
            if (a.samples[ch][i] != b.samples[ch][i])
            {
                worst = std::max (worst, std::fabs ((double) a.samples[ch][i] - b.samples[ch][i]));
                firstDifference = std::min (firstDifference, i);
            }
    EXPECT_LT (worst, 1e-6);
    // No sample may differ within the first second, where the notes sound.
    EXPECT_GT (firstDifference, 48000u) << "the notes sound alike to the bit";
}

TEST_F (RenderCli, TwentyFourBitSamplesMatchTheFloatRenderToWithinOneStep)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    MidiFileBuilder file (0, 96);
    // Three notes at velocity 127, held for one quarter note.
    file.addTrack().noteOn (0, 48, 127).noteOn (0, 55, 127).noteOn (0, 64, 127).noteOff (96, 48).noteOff (0, 55).noteOff (0, 64).endOfTrack();
    file.save (work / "chord.mid");
    const auto arguments = join ({ "chord.mid" }, pluginArguments (Format::vst3));
    ASSERT_EQ (run (join (arguments, { "-o", "pcm.wav", "--bits", "24" })).status, 0);
    ASSERT_EQ (run (join (arguments, { "-o", "float.wav", "--bits", "32" })).status, 0);

    WavFile pcm, reference;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "pcm.wav", pcm, error)) << error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "float.wav", reference, error)) << error;
    // WAV format tag 1 is integer PCM.
    EXPECT_EQ (pcm.formatTag, 1);
    EXPECT_EQ (pcm.bitsPerSample, 24);
    EXPECT_EQ (pcm.channels, 2);
    EXPECT_EQ (pcm.sampleRate, 48000);
    // The RIFF size counts everything after its 8-byte chunk header, so a header left with
    // provisional sizes would fail here.
    EXPECT_EQ (pcm.riffSize, fs::file_size (work / "pcm.wav") - 8) << "the header must carry the final sizes";
    // Both renders must have the same length, so the loop below can compare them frame by frame.
    ASSERT_EQ (pcm.frames(), reference.frames());
    if (reference.peak() == 0.0f)
        GTEST_SKIP() << "plug-in renders silence (peak 0 in the chord render)";

    // Renders are bit-identical, so the integer file holds the float samples, clipped to full
    // scale and stored to the nearest or next-lower step of 2^-23.
    const double step = 1.0 / 8388608.0;
    std::size_t off = 0;
    // Counts samples more than one step from the float sample clamped to ±1; the clamp stands for
    // clipping at full scale.
    for (std::size_t ch = 0; ch < pcm.samples.size(); ++ch)
        for (std::size_t i = 0; i < pcm.frames(); ++i)
            if (std::fabs ((double) pcm.samples[ch][i] - std::clamp ((double) reference.samples[ch][i], -1.0, 1.0)) > step)
                ++off;
    EXPECT_EQ (off, 0u) << "samples further than one step from the float render";
}

TEST_F (RenderCli, NoteOnsetsLandOnTheirSamplesThroughATempoChange)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Type 1: the tempo map in track 1 (120 bpm, then 80 bpm from beat 2), the notes in track 2.
    // At 480 ticks per quarter and 48 kHz a tick lasts 50 samples before the change and 75 after.
    MidiFileBuilder file (1, 480);
    file.addTrack().tempo (0, 500000).tempo (960, 750000).endOfTrack();
    // Tick 1201 sits one tick past the change, so its sample is 960 × 50 + 241 × 75 = 48000 +
    // 18075 = 66075; tick 2400 gives 48000 + 1440 × 75 = 156000.
    const std::int64_t ticks[] = { 240, 720, 1201, 1680, 2160, 2400 };
    const std::vector<std::int64_t> expected { 12000, 36000, 66075, 102000, 138000, 156000 };
    auto& notes = file.addTrack();
    std::int64_t now = 0;
    for (auto tick : ticks)
    {
        // Delta times count from the previous event, so each note-on waits from the end of the
        // last 40-tick note.
        notes.noteOn ((std::uint32_t) (tick - now), 57, 110).noteOff (40, 57);
        now = tick + 40;
    }
    // The track ends 480 ticks after the last note-off.
    notes.endOfTrack (480);
    file.save (work / "tempo.mid");

    const auto result = run (join (join ({ "tempo.mid", "-o", "tempo.wav", "--bits", "32" }, pluckedSoundSettings()),
                                   pluginArguments (Format::vst3)));
    ASSERT_EQ (result.status, 0) << result.err;
    WavFile wav;
    std::string error;
    ASSERT_TRUE (nyvel::test::readWavFile (work / "tempo.wav", wav, error)) << error;
    if (wav.peak() == 0.0f)
        GTEST_SKIP() << "plug-in renders silence (peak 0 in the tempo-map render)";

    const auto mono = wav.mixdown();
    // compareOnsets returns an empty string when the detected onsets match the expected samples
    // within the 0 and 32 bounds given.
    const auto onsets = nyvel::test::detectOnsets (mono, 48000);
    // Sound cannot start before its note; the attack ramps up from zero over the engine's first
    // 16-sample control periods, so its first clearly audible sample follows within 32 samples.
    EXPECT_EQ (nyvel::test::compareOnsets (onsets, expected, 0, 32), "");
}

TEST_F (RenderCli, LongRendersReportProgress)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Half a minute of four-note chords keeps the plug-in busy for far longer than a tenth of
    // a second, the interval asked for; a fast machine can render it within the default second.
    MidiFileBuilder file (0, 480);
    auto& track = file.addTrack();
    for (int bar = 0; bar < 15; ++bar)
    {
        // Roots move by a fourth each bar and wrap within the octave: 48, 53, 58, 51 and so on;
        // each chord adds the fifth, the major tenth and the twelfth.
        const int chordRoot = 48 + (bar * 5) % 12;
        track.noteOn (0, chordRoot).noteOn (0, chordRoot + 7).noteOn (0, chordRoot + 16).noteOn (0, chordRoot + 19);
        // Each chord lasts four quarters, or 1920 ticks; 15 bars at 120 bpm make the 30 s that the
        // progress report states.
        track.noteOff (480 * 4, chordRoot).noteOff (0, chordRoot + 7).noteOff (0, chordRoot + 16).noteOff (0, chordRoot + 19);
    }
    track.endOfTrack();
    file.save (work / "long.mid");
    // --progress 0.1 asks for a report every tenth of a second, and --settle 0 adds no lead-in.
    const auto result = run (join ({ "long.mid", "-o", "long.wav", "--settle", "0", "--progress", "0.1" }, pluginArguments (Format::vst3)));
    ASSERT_EQ (result.status, 0) << result.err;
    // Progress reports go to stderr, not stdout.
    EXPECT_NE (result.err.find ("rendering: "), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("notes end at 30.0 s"), std::string::npos) << result.err;
}

TEST_F (RenderCli, HelpDescribesTheOptions)
{
    // Help needs no plug-in, so this test runs even when the plug-ins are not built.
    const auto result = run ({ "--help" });
    EXPECT_EQ (result.status, 0);
    for (const char* option : { "--output", "--set", "--state-in", "--state-out", "--list", "--lv2", "--bits", "--rate", "--block" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;
}

TEST_F (RenderCli, UsesThePlugInInstalledInTheHomeFolderByDefault)
{
    SKIP_UNLESS_PLUGINS_BUILT();
    // Without --plugin the tool looks in the .vst3 folder under root, which is empty at first; the
    // error names that path and how to install it.
    const auto missing = run ({ "--list" });
    EXPECT_NE (missing.status, 0);
    EXPECT_NE (missing.err.find ("plug-in not found: " + (root / ".vst3" / "Nyvel Veltrin.vst3").string()), std::string::npos)
        << missing.err;
    EXPECT_NE (missing.err.find ("install it with ./setup.sh run"), std::string::npos) << missing.err;

    fs::create_directories (root / ".vst3");
    // Copying the built bundle to that path makes the same plain --list run succeed.
    fs::copy (NYVEL_VST3_BUNDLE, root / ".vst3" / "Nyvel Veltrin.vst3", fs::copy_options::recursive);
    const auto installed = run ({ "--list" });
    ASSERT_EQ (installed.status, 0) << installed.err;
    EXPECT_FALSE (listLine (installed.out, "mix").empty()) << installed.out;
}
