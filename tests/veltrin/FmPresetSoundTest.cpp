#include "veltrin/FmPresets.h"
#include "veltrin/LayerB.h"

#include "Audition.h"
#include "PatchFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Every preset is rendered here; the sanitizer build, about ten times slower, hears every
// NYVEL_PRESET_SOUND_STRIDE-th one instead.
#ifndef NYVEL_PRESET_SOUND_STRIDE
#define NYVEL_PRESET_SOUND_STRIDE 1
#endif

namespace nyvel::veltrin
{
namespace
{

using presets::NoteShape;

constexpr std::array<int, 3> kJudgeNotes { 36, 48, 72 };

// Two presets closer than this are one sound twice. The distance is the RMS difference of the
// signatures below, whose entries are dB / 60: 0.05 is a 3 dB difference on average across
// the envelope and the spectrum at all three notes, less than a player hears as another preset.
constexpr double kNearDuplicate = 0.05;

// What a preset sounds like, as numbers of comparable scale: per judge note, the envelope in
// 0.1 s steps, the energy in 24 log bands, and the flutter of the held level.
std::vector<double> signatureOf (const std::array<NoteShape, 3>& notes)
{
    std::vector<double> signature;
    for (const auto& note : notes)
    {
        for (const double e : note.envelope)
            signature.push_back (e / 60.0);
        for (const double b : note.bands)
            signature.push_back (b / 60.0);
        signature.push_back (std::min (1.0, note.flutter / 3.0));
    }
    return signature;
}

double distance (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum / static_cast<double> (a.size()));
}

struct Heard
{
    const FmPreset* preset = nullptr;
    double gain = 1.0;
    std::array<NoteShape, 3> notes;
    std::vector<double> signature;
};

std::array<NoteShape, 3> hear (const fm::Patch& patch, double gain)
{
    std::array<NoteShape, 3> notes;
    for (std::size_t i = 0; i < kJudgeNotes.size(); ++i)
        notes[i] = presets::measureNote (presets::renderPresetNote (patch, kJudgeNotes[i], gain));
    return notes;
}

std::vector<Heard> hearPresets()
{
    std::vector<Heard> heard;
    const auto& all = veltrinFmPresetsAll();
    for (std::size_t i = 0; i < all.size(); i += NYVEL_PRESET_SOUND_STRIDE)
    {
        Heard h;
        h.preset = &all[i];
        const auto level = levelled (all[i].patch);
        h.gain = level.gain;
        h.notes = hear (level.patch, level.gain);
        h.signature = signatureOf (h.notes);
        heard.push_back (std::move (h));
    }
    return heard;
}

void expectCleanSound (const Heard& h)
{
    SCOPED_TRACE (h.preset->name);
    EXPECT_GT (h.gain, 0.25);
    EXPECT_LT (h.gain, 8.0);
    for (std::size_t i = 0; i < kJudgeNotes.size(); ++i)
    {
        SCOPED_TRACE (kJudgeNotes[i]);
        const auto& note = h.notes[i];
        EXPECT_TRUE (note.finite);
        EXPECT_GT (note.loudest, 0.02);
        EXPECT_LT (note.clipShare, 0.01);
    }
}

// The shape each category promises, stated on the measurements of NoteShape (times from the
// note-on; the key is held for 1.2 s).
struct CategoryRule
{
    std::vector<std::string_view> categories;
    const char* promise;
    std::function<bool (const NoteShape&, int note)> holds;
};

const std::vector<CategoryRule>& categoryRules()
{
    static const std::vector<CategoryRule> kRules {
        { { "Strings", "Choir", "Pad" }, "swells: within 3 dB of its peak no sooner than 80 ms",
          [] (const NoteShape& s, int) { return s.attackTime >= 0.08; } },
        { { "Drone" }, "rises slowly (300 ms or more) and does not fade while held (1 s within 12 dB)",
          [] (const NoteShape& s, int) { return s.attackTime >= 0.3 && s.levelAt1s >= -12.0; } },
        { { "Organ", "Organ/Chord" }, "speaks at once (50 ms), holds steady (±1 dB) and stops quickly (40 dB by 0.2 s after the key)",
          [] (const NoteShape& s, int) {
              return s.riseTime <= 0.05 && s.heldSpread <= 2.0 && s.fall40Time <= presets::kHeldSeconds + 0.2;
          } },
        { { "Keys" }, "strikes (40 ms) and fades while held (6 dB down at 1 s) but rings past 1 s",
          [] (const NoteShape& s, int) { return s.attackTime <= 0.04 && s.levelAt1s <= -6.0 && s.fall40Time > 1.0; } },
        { { "Keys/Bell" }, "strikes (40 ms) and rings on after the key (not 40 dB down by 1.2 s)",
          [] (const NoteShape& s, int) { return s.attackTime <= 0.04 && s.fall40Time > 1.2; } },
        { { "Bell" }, "strikes (60 ms) and rings at least 1.5 s",
          [] (const NoteShape& s, int) { return s.attackTime <= 0.06 && s.fall40Time >= 1.5; } },
        { { "Mallet", "Pluck", "Perc/FX" }, "dies away: 40 dB down within 1.5 s",
          [] (const NoteShape& s, int) { return s.fall40Time <= 1.5; } },
        { { "Brass" }, "speaks within 250 ms and keeps a bright sustain (1 s within 12 dB)",
          [] (const NoteShape& s, int) { return s.attackTime <= 0.25 && s.levelAt1s >= -12.0; } },
        { { "Lead" }, "speaks at once (50 ms) and holds (1 s within 10 dB)",
          [] (const NoteShape& s, int) { return s.riseTime <= 0.05 && s.levelAt1s >= -10.0; } },
        { { "Bass" }, "is dark at note 36: spectral centroid below 400 Hz after 200 ms",
          [] (const NoteShape& s, int note) { return note != 36 || s.centroid < 400.0; } },
    };
    return kRules;
}

void expectCategoryShape (const Heard& h)
{
    for (const auto& rule : categoryRules())
    {
        if (std::find (rule.categories.begin(), rule.categories.end(), h.preset->cat) == rule.categories.end())
            continue;
        for (std::size_t i = 0; i < kJudgeNotes.size(); ++i)
        {
            const auto& s = h.notes[i];
            EXPECT_TRUE (rule.holds (s, kJudgeNotes[i]))
                << h.preset->name << " (" << h.preset->cat << ") at note " << kJudgeNotes[i] << " " << rule.promise
                << ": attack " << s.attackTime << " s, rise " << s.riseTime << " s, 40 dB down at " << s.fall40Time
                << " s, at 1 s " << s.levelAt1s << " dB, held spread " << s.heldSpread << " dB, centroid " << s.centroid << " Hz";
        }
    }
}

// One test renders the library once (a run takes seconds) and checks it three ways: every
// preset sounds cleanly, sounds like its category, and sounds unlike every other preset.
TEST (FmPresetSound, EveryPresetSoundsCleanlyLikeItsCategoryAndUnlikeAnyOther)
{
    const auto heard = hearPresets();
    ASSERT_FALSE (heard.empty());
    for (const auto& h : heard)
    {
        expectCleanSound (h);
        expectCategoryShape (h);
    }
    for (std::size_t i = 0; i < heard.size(); ++i)
        for (std::size_t j = i + 1; j < heard.size(); ++j)
            EXPECT_GT (distance (heard[i].signature, heard[j].signature), kNearDuplicate)
                << heard[i].preset->name << " and " << heard[j].preset->name;
}

// The duplicate check must be able to fail: a preset played a little quieter with a touch
// more detune is the same sound, while a preset of another kind is not.
TEST (FmPresetSound, NearDuplicateMeasureTellsAVariantFromAnotherSound)
{
    const auto& all = veltrinFmPresetsAll();
    const auto& original = all[static_cast<std::size_t> (fmPresetIndex (all, "Silk Section"))].patch;
    auto variant = original;
    test::setField (variant, "character.volume", 0.7);
    test::setField (variant, "ops.1.fine", test::field (original, "ops.1.fine") + 2.0);
    const auto& other = all[static_cast<std::size_t> (fmPresetIndex (all, "Tine Piano"))].patch;

    // Signatures are levels relative to each note's loudest moment, so no levelling is needed.
    const auto originalSignature = signatureOf (hear (original, 1.0));
    EXPECT_LT (distance (originalSignature, signatureOf (hear (variant, 1.0))), kNearDuplicate);
    EXPECT_GT (distance (originalSignature, signatureOf (hear (other, 1.0))), kNearDuplicate);
}

} // namespace
} // namespace nyvel::veltrin
