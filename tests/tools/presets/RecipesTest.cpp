/*
 * Tests buildPresets, which reads recipe text made of bracketed templates, preset headers and
 * indented key=value settings, and returns designed presets. The field helper reads a patch value
 * through its spec path, so each expectation names a parameter rather than a raw index into
 * values. One test traces template chaining, shortcuts and named values onto their fields. Another
 * checks that values are coerced into range. A parameterised suite feeds malformed recipes and
 * requires a runtime_error whose message cites the offending line.
 */
#include "Recipes.h"

#include "patch/ParamSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace nyvel::presets
{
namespace
{

// Maps the path to its spec row, then to that row's index into patch.values. An unknown path gives
// NaN, which fails every EXPECT_EQ because NaN equals nothing.
double field (const fm::Patch& patch, const std::string& path)
{
    const int row = fm::specIndex (path);
    return row < 0 ? std::nan ("") : patch.values.at (static_cast<std::size_t> (fm::spec()[static_cast<std::size_t> (row)].index));
}

// A template chains onto an earlier one with '<'. A header reads name | cat | bank file with
// optional role | template. Indented lines apply settings to the header above them.
constexpr const char* kRecipe = R"(# a comment line
[stack]
    mod=b,a,0 mod=ma,b,0 mod=mb,ma,0   # clear the default chain
    mod=ma,a,0.4 a.mix=0.9 ma.fb=0.5
[soft < stack]
    amp=0.5,1.5,0.8,1.2 menv=0.2,0.6

Soft One | Pad | presets | soft
    vibrato=12,5.5,0.4 route=lfo2,op.level,0.25,ma route=velocity,cutoff,0.3,-
    a.bank=HarmonicSweep voice.chord.type=Min9 lfo2.wave=S&H filter=LP24,1800,0.2 modenv2=0.3,0.9,0.2
Hard Two | Bass | factory BASS | stack
    voice.mode=Mono mod=ma,a,0.7 macro=2,index,0.5,a
)";

TEST (Recipes, TemplatesChainAndShortcutsLandOnTheirFields)
{
    // Templates are not presets themselves, so only the two headed lines come back, in file order.
    const auto presets = buildPresets (kRecipe);
    ASSERT_EQ (presets.size(), 2u);

    const auto& soft = presets[0];
    EXPECT_EQ (soft.patch.name, "Soft One");
    EXPECT_EQ (soft.cat, "Pad");
    EXPECT_EQ (soft.file, BankFile::Presets);
    // The zeroing mod settings in stack reach soft through the soft < stack chain.
    EXPECT_EQ (field (soft.patch, "routing.a.m.4"), 0.0);
    EXPECT_EQ (field (soft.patch, "routing.a.m.14"), 0.0);
    EXPECT_EQ (field (soft.patch, "routing.a.m.8"), 0.4);  // ma → a
    EXPECT_EQ (field (soft.patch, "routing.a.m.10"), 0.5); // ma feedback
    EXPECT_EQ (field (soft.patch, "routing.a.mix.0"), 0.9);
    // The four amp values land on the ops.0 and ops.1 envelopes, the first as attack and the last
    // as release.
    for (const char* op : { "ops.0", "ops.1" })
    {
        EXPECT_EQ (field (soft.patch, std::string (op) + ".env.attack"), 0.5);
        EXPECT_EQ (field (soft.patch, std::string (op) + ".env.release"), 1.2);
    }
    // The two menv values go to the ops.2 and ops.3 envelopes as attack and decay.
    EXPECT_EQ (field (soft.patch, "ops.2.env.attack"), 0.2);
    EXPECT_EQ (field (soft.patch, "ops.3.env.decay"), 0.6);
    EXPECT_EQ (field (soft.patch, "ops.3.env.sustain"), 0.7); // a short list leaves the rest alone

    // vibrato: LFO 1 fading in, then the first free matrix slot on pitch (cents / 2400 of 24 semitones)
    EXPECT_EQ (field (soft.patch, "lfo1.rate"), 5.5);
    // Delay and fade both take the third vibrato value, 0.4.
    EXPECT_EQ (field (soft.patch, "lfo1.delay"), 0.4);
    EXPECT_EQ (field (soft.patch, "lfo1.fade"), 0.4);
    EXPECT_EQ (field (soft.patch, "matrix.0.source"), 1.0);
    EXPECT_EQ (field (soft.patch, "matrix.0.dest"), 3.0);
    EXPECT_DOUBLE_EQ (field (soft.patch, "matrix.0.depth"), 0.005);
    // routes fill the next free slots; an operator alias becomes its number, "-" all four
    EXPECT_EQ (field (soft.patch, "matrix.1.source"), 2.0);
    EXPECT_EQ (field (soft.patch, "matrix.1.dest"), 11.0);
    // The ma alias at the end of route=lfo2,op.level,0.25,ma becomes operator number 2.
    EXPECT_EQ (field (soft.patch, "matrix.1.op"), 2.0);
    // The velocity route takes slot 2 because vibrato and the lfo2 route already hold slots 0 and
    // 1.
    EXPECT_EQ (field (soft.patch, "matrix.2.source"), 6.0);
    EXPECT_EQ (field (soft.patch, "matrix.2.dest"), 4.0);
    EXPECT_EQ (field (soft.patch, "matrix.2.op"), -1.0);
    // names stand for numbers
    EXPECT_EQ (field (soft.patch, "ops.0.bank"), 2.0);
    EXPECT_EQ (field (soft.patch, "voice.chord.type"), 11.0);
    EXPECT_EQ (field (soft.patch, "lfo2.wave"), 5.0);
    EXPECT_EQ (field (soft.patch, "filter.type"), 5.0);
    EXPECT_EQ (field (soft.patch, "filter.cutoff"), 1800.0);
    EXPECT_EQ (field (soft.patch, "filter.reso"), 0.2);
    EXPECT_EQ (field (soft.patch, "modEnv2.attack"), 0.3);
    EXPECT_EQ (field (soft.patch, "modEnv2.decay"), 0.9);
    EXPECT_EQ (field (soft.patch, "modEnv2.sustain"), 0.2);
    // modenv only touched modEnv2, so modEnv1's attack keeps its default of 0.002.
    EXPECT_EQ (field (soft.patch, "modEnv1.attack"), 0.002);

    const auto& hard = presets[1];
    EXPECT_EQ (hard.file, BankFile::Factory);
    EXPECT_EQ (hard.role, "BASS");
    // The name Mono is stored as 1.
    EXPECT_EQ (field (hard.patch, "voice.mode"), 1.0);
    EXPECT_EQ (field (hard.patch, "routing.a.m.8"), 0.7); // the preset's own setting comes last
    // hard uses stack directly, so soft's amp attack of 0.5 never reaches it.
    EXPECT_EQ (field (hard.patch, "ops.0.env.attack"), 0.002); // not from the other template
    // macro=2,index,0.5,a fills macroMap slot 0: macro 2, destination 1 for index, depth 0.5, and
    // operator a as 0.
    EXPECT_EQ (field (hard.patch, "macroMap.0.macro"), 2.0);
    EXPECT_EQ (field (hard.patch, "macroMap.0.dest"), 1.0);
    EXPECT_EQ (field (hard.patch, "macroMap.0.depth"), 0.5);
    EXPECT_EQ (field (hard.patch, "macroMap.0.op"), 0.0);
}

TEST (Recipes, ValuesAreCoercedLikeEveryPatchValue)
{
    // A ratio of 99 comes back as 32 and maxVoices 0 as 1, the same coercion any patch value gets.
    const auto presets = buildPresets ("[t]\nOdd | Pad | presets | t\n    a.ratio=99 voice.maxVoices=0 a.ratioSnap=1\n");
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (field (presets[0].patch, "ops.0.ratio"), 32.0);
    EXPECT_EQ (field (presets[0].patch, "voice.maxVoices"), 1.0);
    EXPECT_EQ (field (presets[0].patch, "ops.0.ratioSnap"), 1.0);
}

// One malformed recipe: a description that also names the test, the recipe text, and the "line N:"
// text the error message must contain.
struct Mistake
{
    const char* what;
    const char* recipe;
    const char* line;
};

class RecipeMistakes : public ::testing::TestWithParam<Mistake>
{
};

// Parsing must throw. Reaching FAIL means the mistake was accepted, and a message without the
// expected line tag fails too, so a miscounted line is caught.
TEST_P (RecipeMistakes, AreReportedWithTheirLine)
{
    try
    {
        buildPresets (GetParam().recipe);
        FAIL() << "accepted: " << GetParam().what;
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_NE (std::string (error.what()).find (GetParam().line), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Recipes, RecipeMistakes,
    ::testing::Values (
        Mistake { "unknown path", "[t]\nA | Pad | presets | t\n    voice.colour=2\n", "line 3:" },
        Mistake { "unknown name", "[t]\nA | Pad | presets | t\n    a.bank=Sine a.bank=Sawtooth\n", "line 3:" },
        Mistake { "unknown operator", "[t]\nA | Pad | presets | t\n    mod=ma,c,0.3\n", "line 3:" },
        Mistake { "name for a field without names", "[t]\nA | Pad | presets | t\n    a.ratio=two\n", "line 3:" },
        Mistake { "not key=value", "[t]\n\nA | Pad | presets | t\n    a.ratio\n", "line 4:" },
        Mistake { "setting before any header", "    a.ratio=2\n", "line 1:" },
        Mistake { "template not defined above", "A | Pad | presets | later\n[later]\n", "line 1:" },
        Mistake { "preset twice", "[t]\nA | Pad | presets | t\nA | Bell | presets | t\n", "line 3:" },
        Mistake { "template twice", "[t]\n[t]\n", "line 2:" },
        Mistake { "header with three fields", "[t]\nA | Pad | t\n", "line 2:" },
        Mistake { "unknown role", "[t]\nA | Pad | factory DRUMS | t\n", "line 2:" },
        Mistake { "unknown bank file", "[t]\nA | Pad | library | t\n", "line 2:" },
        Mistake { "too many values", "[t]\nA | Pad | presets | t\n    amp=1,2,3,4,5\n", "line 3:" },
        Mistake { "full matrix", "[t]\n    route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1\n"
                                 "    route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1\n"
                                 "    route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1\n"
                                 "    route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1 route=lfo1,pitch,0.1\n"
                                 "A | Pad | presets | t\n    route=lfo2,pitch,0.1\n", "line 7:" }),
    [] (const ::testing::TestParamInfo<Mistake>& mistake) {
        // Turns each description into the test's name, replacing spaces and '=' with underscores,
        // since gtest names take only letters, digits and underscores.
        std::string name;
        for (const char c : std::string (mistake.param.what))
            name += c == ' ' || c == '=' ? '_' : c;
        return name;
    });

} // namespace
} // namespace nyvel::presets
