/*
 * Tests buildPatch, which turns a list of macro values in macros() order into an fm::Patch; fields
 * are read back by dotted path through field(). The tests pin the default sound's fields, render
 * notes through fm::Processor to check that the strongest partial is a harmonic, and map each knob
 * to the fields it moves. They also check the equal-power register crossfade, the knobs the patch
 * ignores, the fields left at fm::defaultPatch(), normalisation for random and bad input, and that
 * the build is deterministic.
 */
#include "veltrin/StringsPatch.h"

#include "PatchFields.h"
#include "fm/Processor.h"
#include "fm/SignalAnalysis.h"
#include "veltrin/Macros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nyvel::veltrin
{
namespace
{

using test::field;
using test::firstUnnormalised;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Knobs = std::vector<std::pair<const char*, float>>;

// Starts from every macro's default and then overrides by id. A misspelled id makes macroIndex
// return −1, which casts to SIZE_MAX, so `at` throws instead of writing out of bounds.
std::vector<float> knobs (const Knobs& changes = {})
{
    std::vector<float> values;
    for (const auto& m : macros())
        values.push_back (m.def);
    for (const auto& [id, v] : changes)
        values.at (static_cast<size_t> (macroIndex (id))) = v;
    return values;
}

struct FieldCase
{
    const char* path;
    double expected;
    double tolerance;
};

void expectFields (const fm::Patch& patch, const std::vector<FieldCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_NEAR (field (patch, c.path), c.expected, c.tolerance) << c.path;
}

TEST (StringsPatch, DefaultKnobsGiveTheReferenceSound)
{
    const auto patch = buildPatch (knobs());
    expectFields (patch, {
        { "ops.0.env.attack", 0.031, 1e-6 },
        { "ops.0.env.decay", 0.56, 1e-6 },
        { "ops.0.env.release", 1.2643, 5e-5 },
        { "routing.a.mix.0", 0.5032, 5e-5 },
        { "routing.a.mix.2", 0.6220, 5e-5 },
        { "routing.a.m.4", 0.23, 1e-6 },
        { "routing.a.m.6", 0.19, 1e-6 },
        { "voice.humanize.detune", 1.6, 1e-6 },
        { "matrix.0.depth", 0.00075, 1e-9 },
    });
}

// Every operator follows the key at a harmonic ratio, whatever the knobs: the strongest partial
// of any note is a harmonic of that note. (The default knobs' exact sound is pinned by hash with
// the instrument's.)
TEST (StringsPatch, StrongestPartialIsAHarmonicOfTheKey)
{
    for (const auto& changes : { Knobs {}, Knobs { { "register", 0.0f }, { "bow", 0.9f }, { "glass", 0.8f } },
                                 Knobs { { "register", 1.0f }, { "motion", 0.0f } } })
    {
        const auto patch = buildPatch (knobs (changes));
        // Renders one velocity-100 note at 48 kHz for 16384 samples in 128-sample blocks, passing
        // each block's start time in seconds.
        const auto peakOf = [&patch] (int key)
        {
            fm::Processor engine (48000.0, patch);
            fm::Message on;
            on.kind = fm::Message::NoteOn;
            on.note = key;
            on.velocity = 100.0;
            engine.scheduleDirect (on);
            std::vector<float> left (16384), right (16384);
            for (int start = 0; start < 16384; start += 128)
                engine.process (left.data() + start, right.data() + start, 128, start / 48000.0);
            return fm::test::PowerSpectrum (left, 8192, 8192, 48000.0).peakHz (40.0);
        };
        for (const int key : { 36, 60, 84 })
        {
            // Ratio of the peak to the key's frequency 440 × 2^((key − 69)/12); key 60 gives
            // 261.63 Hz.
            const double harmonic = peakOf (key) / (440.0 * std::exp2 ((key - 69) / 12.0));
            // The tolerance is 1% of the nearest harmonic number, so it widens for higher
            // partials.
            EXPECT_NEAR (harmonic, std::round (harmonic), 0.01 * std::round (harmonic)) << "key " << key << ", knob set " << changes.size();
        }
    }
}

// At the default knobs only FM slots 4 and 6 are non-zero, and the reference test pins them at
// 0.23 and 0.19.
TEST (StringsPatch, OnlyTheBowRoutesFm)
{
    const auto patch = buildPatch (knobs());
    for (int i = 0; i < 16; ++i)
    {
        if (i != 4 && i != 6)
        {
            EXPECT_EQ (field (patch, "routing.a.m." + std::to_string (i)), 0.0) << i;
        }
    }
}

struct KnobCase
{
    const char* name;
    Knobs changes;
    std::vector<FieldCase> fields;
};

TEST (StringsPatch, KnobsMoveTheirFields)
{
    const std::vector<KnobCase> cases {
        { "register right end keeps a trace of 8'", { { "register", 1.0f } },
          { { "routing.a.mix.0", 2.1e-8, 1e-8 }, { "routing.a.mix.2", 0.8, 1e-12 } } },
        { "register left end", { { "register", 0.0f } },
          { { "routing.a.mix.0", 0.8, 1e-12 }, { "routing.a.mix.2", 0.0, 0 } } },
        { "register centre", { { "register", 0.5f } },
          { { "routing.a.mix.0", 0.565685, 1e-6 }, { "routing.a.mix.2", 0.565685, 1e-6 } } },
        { "release full", { { "release", 1.0f } },
          { { "ops.0.env.release", 12.05, 1e-9 }, { "ops.2.env.release", 12.05, 1e-9 },
            { "ops.3.env.release", 16.87, 1e-9 }, { "ops.1.env.release", 0.1, 1e-12 } } },
        { "swell full", { { "swell", 1.0f } },
          { { "ops.0.env.attack", 8.004, 1e-9 }, { "ops.2.env.attack", 8.004, 1e-9 },
            { "ops.1.env.attack", 4.004, 1e-9 }, { "ops.3.env.attack", 2.4042, 1e-9 } } },
        { "swell zero", { { "swell", 0.0f } },
          { { "ops.0.env.attack", 0.004, 1e-12 }, { "ops.1.env.attack", 0.004, 1e-12 } } },
        { "bow zero", { { "bow", 0.0f } },
          { { "ops.1.env.decay", 0.06, 1e-12 }, { "ops.1.env.sustain", 0.0, 0 },
            { "routing.a.m.4", 0.12, 1e-12 }, { "routing.a.m.6", 0.1, 1e-12 } } },
        { "bow full", { { "bow", 1.0f } },
          { { "ops.1.env.decay", 0.31, 1e-9 }, { "ops.1.env.sustain", 0.1, 1e-9 },
            { "routing.a.m.4", 0.67, 1e-9 }, { "routing.a.m.6", 0.55, 1e-9 } } },
        { "glass full", { { "glass", 1.0f } },
          { { "routing.a.mix.3", 0.45, 1e-9 }, { "ops.3.env.decay", 4.5, 1e-9 } } },
        { "decay full", { { "decay", 1.0f } },
          { { "ops.0.env.decay", 6.02, 1e-9 }, { "ops.2.env.decay", 6.02, 1e-9 } } },
        { "sustain half", { { "sustain", 0.5f } },
          { { "ops.0.env.sustain", 0.5, 0 }, { "ops.2.env.sustain", 0.5, 0 }, { "ops.3.env.sustain", 0.3, 1e-12 } } },
        { "motion full", { { "motion", 1.0f } },
          { { "voice.humanize.detune", 8.0, 1e-12 }, { "voice.humanize.drift", 0.6, 1e-12 },
            { "matrix.0.depth", 0.00375, 1e-12 }, { "character.drift.amount", 0.3, 1e-12 } } },
        { "motion zero", { { "motion", 0.0f } },
          { { "voice.humanize.detune", 0.0, 0 }, { "matrix.0.depth", 0.0, 0 } } },
        { "octave down", { { "octave", 0.0f } }, { { "voice.transpose", -12, 0 } } },
        { "octave just below the lower threshold", { { "octave", 0.2499f } }, { { "voice.transpose", -12, 0 } } },
        { "octave at the lower threshold", { { "octave", 0.25f } }, { { "voice.transpose", 0, 0 } } },
        { "octave at the upper threshold", { { "octave", 0.75f } }, { { "voice.transpose", 0, 0 } } },
        { "octave just above the upper threshold", { { "octave", 0.7501f } }, { { "voice.transpose", 12, 0 } } },
        { "octave up", { { "octave", 1.0f } }, { { "voice.transpose", 12, 0 } } },
        { "mode mono", { { "mode", 0.0f } },
          { { "voice.mode", 2, 0 }, { "voice.unison.voices", 1, 0 }, { "voice.maxVoices", 12, 0 } } },
        { "mode uni", { { "mode", 0.5f } },
          { { "voice.mode", 2, 0 }, { "voice.unison.voices", 3, 0 }, { "voice.unison.detune", 15, 0 },
            { "voice.unison.spread", 0.6, 1e-12 } } },
        { "mode uni from a quarter", { { "mode", 0.25f } }, { { "voice.unison.voices", 3, 0 } } },
        { "mode poly", { { "mode", 0.75f } }, { { "voice.mode", 0, 0 }, { "voice.unison.voices", 1, 0 } } },
    };
    for (const auto& c : cases)
    {
        // Labels each failure with its case name.
        SCOPED_TRACE (c.name);
        expectFields (buildPatch (knobs (c.changes)), c.fields);
    }
}

TEST (StringsPatch, RegisterCrossfadeKeepsEqualPower)
{
    for (int i = 0; i <= 40; ++i)
    {
        const float r = static_cast<float> (i) / 40.0f;
        const auto patch = buildPatch (knobs ({ { "register", r } }));
        const double a = field (patch, "routing.a.mix.0");
        const double b = field (patch, "routing.a.mix.2");
        // The two gains stay on a circle of radius 0.8. At the centre each is 0.8/√2 ≈ 0.565685,
        // matching the knob case.
        EXPECT_NEAR (a * a + b * b, 0.64, 1e-9) << r;
        // Across the 41 steps, mix.0 never rises and mix.2 never falls as the register moves
        // right.
        if (i > 0)
        {
            const auto lower = buildPatch (knobs ({ { "register", static_cast<float> (i - 1) / 40.0f } }));
            EXPECT_LE (a, field (lower, "routing.a.mix.0")) << r;
            EXPECT_GE (b, field (lower, "routing.a.mix.2")) << r;
        }
    }
}

TEST (StringsPatch, LightAndLayerBKnobsLeaveThePatchAlone)
{
    const auto reference = buildPatch (knobs());
    for (const char* id : { "tone", "ensemble", "space", "volume", "mix", "b_attack", "b_decay",
                            "b_sustain", "b_release", "b_pitch" })
    {
        for (float v : { 0.0f, 1.0f })
            EXPECT_EQ (buildPatch (knobs ({ { id, v } })).values, reference.values) << id << " " << v;
    }
}

TEST (StringsPatch, KeepsDefaultsOutsideTheStringsFields)
{
    const auto patch = buildPatch (knobs());
    const auto init = fm::defaultPatch();
    EXPECT_EQ (patch.name, init.name);
    EXPECT_EQ (patch.macroNames, init.macroNames);
    for (const char* path : { "voice.glide", "voice.tune", "routing.b.mix.0", "pitchEnv.amount",
                              "lfo2.rate", "filter.cutoff", "matrix.1.source", "macroMap.0.macro", "macros.0" })
        EXPECT_EQ (field (patch, path), field (init, path)) << path;
}

TEST (StringsPatch, AnyKnobsInRangeGiveANormalisedPatch)
{
    // The fixed seed repeats the same 300 random knob sets on every run.
    std::mt19937 rng (20240611u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial)
    {
        std::vector<float> values (macros().size());
        for (auto& v : values)
            v = unit (rng);
        const auto patch = buildPatch (values);
        // firstUnnormalised yields an empty string when it finds no field out of its normal form.
        ASSERT_EQ (firstUnnormalised (patch), "") << "trial " << trial;
    }
}

struct BadInputCase
{
    const char* name;
    std::vector<float> values;
    std::vector<float> readsAs;  // the in-range list it must behave exactly like
};

TEST (StringsPatch, BadInputIsReadSafely)
{
    const size_t n = macros().size();
    auto longList = knobs();
    // Twelve extra entries of 0.9 past the table's end.
    longList.resize (n + 12, 0.9f);
    const std::vector<BadInputCase> cases {
        { "all NaN read as defaults", std::vector<float> (n, kNaN), knobs() },
        { "all above range", std::vector<float> (n, 5.0f), std::vector<float> (n, 1.0f) },
        { "all +inf", std::vector<float> (n, kInf), std::vector<float> (n, 1.0f) },
        { "all below range", std::vector<float> (n, -5.0f), std::vector<float> (n, 0.0f) },
        { "all -inf", std::vector<float> (n, -kInf), std::vector<float> (n, 0.0f) },
        { "extra entries are ignored", longList, knobs() },
        { "NaN register", knobs ({ { "register", kNaN } }), knobs() },
        { "NaN mode", knobs ({ { "mode", kNaN } }), knobs() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto patch = buildPatch (c.values);
        EXPECT_EQ (firstUnnormalised (patch), "");
        // Bad input must build exactly the patch of its in-range reading: NaN reads as the
        // default, values above 1 and +inf as 1, and values below 0 and −inf as 0.
        EXPECT_EQ (patch.values, buildPatch (c.readsAs).values);
    }
}

TEST (StringsPatch, ShortListReadsMissingKnobsAsZeroAndPlaysPoly)
{
    // Lists from empty up to two short of the table.
    for (size_t length : { size_t { 0 }, size_t { 5 }, macros().size() - 2 })
    {
        SCOPED_TRACE (length);
        std::vector<float> values (length, 1.0f);
        const auto patch = buildPatch (values);
        EXPECT_EQ (firstUnnormalised (patch), "");
        // A short list plays poly (mode 0) with a transpose of −12.
        EXPECT_EQ (field (patch, "voice.mode"), 0.0);
        EXPECT_EQ (field (patch, "voice.transpose"), -12.0);
    }
    const auto empty = buildPatch ({});
    // The empty list gives the values the zero-swell and left-end-register cases show: attack
    // 0.004 and mix.0 0.8 with mix.2 at 0.
    expectFields (empty, { { "ops.0.env.attack", 0.004, 1e-12 }, { "ops.0.env.release", 0.05, 1e-12 },
                           { "routing.a.mix.0", 0.8, 1e-12 }, { "routing.a.mix.2", 0.0, 0 } });
}

TEST (StringsPatch, SameKnobsGiveTheSamePatch)
{
    const auto values = knobs ({ { "register", 0.33f }, { "motion", 0.9f }, { "mode", 0.5f } });
    const auto a = buildPatch (values);
    const auto b = buildPatch (values);
    EXPECT_EQ (a.values, b.values);
    EXPECT_EQ (a.name, b.name);
}

} // namespace
} // namespace nyvel::veltrin
