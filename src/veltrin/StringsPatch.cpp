/*
 * Turns a list of macro values into a four-operator FM patch for the layer-A strings. buildPatch
 * reads every knob through mv() and keyMode() and starts from fm::defaultPatch(). It then writes
 * each setting as a dotted path through fm::setPath: voice, routing, the fields all operators
 * share, per-operator waves and envelopes, a vibrato routed through modulation-matrix slot 0, and
 * the character section. Operators 0 and 2 form the crossfaded main voices, 1 is the bow sine and
 * 3 a sine whose mix level follows glass. fm::normalize runs last, after every write.
 */
#include "veltrin/StringsPatch.h"

#include "patch/Catalogue.h"
#include "patch/ParamSpec.h"
#include "veltrin/Macros.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nyvel::veltrin
{
namespace
{

// A path suffix below "ops.<n>." paired with the number written there. The views point at string
// literals, so they stay valid for the program's life.
struct FieldValue
{
    std::string_view field;
    double value;
};

// Shared by all four operators: keytracked, free-running, unwarped, centred, at full level.
constexpr FieldValue kCommonOpFields[] {
    { "mode", 0.0 },       { "ratioSnap", 0.0 }, { "keytrack", 1.0 },    { "fixed", 0.0 },
    { "phaseReset", 0.0 }, { "warp.type", 0.0 }, { "sync.source", -1.0 }, { "level", 1.0 },
    { "keyScale", 0.0 },   { "pan", 0.0 },       { "env.delay", 0.0 },   { "env.hold", 0.0 },
    { "env.l0", 0.0 },     { "env.l1", 1.0 },    { "env.l3", 0.0 },      { "env.loop", 0.0 },
    { "env.retrigger", 0.0 },
};

// π/2 to 8 digits; at register 1.0 the 8' level is therefore about 2e-8, not exactly 0.
constexpr double kQuarterTurn = 1.5707963;

// Plain index values written into the "bank" and "voice.mode" fields.
constexpr int kBankSine = 0;
constexpr int kBankSawBuild = 3;
constexpr int kVoiceModePoly = 0;
constexpr int kVoiceModeLegato = 2;

// Thin wrapper so every write in this file reads the same way.
void set (fm::Patch& patch, std::string_view path, double x)
{
    fm::setPath (patch, path, x);
}

// Builds the full path from the operator number and the field. For example, op 2 with "env.l1"
// gives "ops.2.env.l1".
void setOperatorField (fm::Patch& patch, int op, const FieldValue& f)
{
    std::string path = "ops." + std::to_string (op) + ".";
    path += f.field;
    fm::setPath (patch, path, f.value);
}

// Writes in list order. A later write to the same field replaces an earlier one, which is how
// buildPatch's per-operator calls override the shared fields.
void setOperator (fm::Patch& patch, int op, std::initializer_list<FieldValue> fields)
{
    for (const auto& f : fields)
        setOperatorField (patch, op, f);
}

// The poly key mode maps to poly voice mode and every other mode to legato; only the unison mode
// adds three detuned voices. For the octave switch, 0.2 gives -12, 0.5 gives 0 and 0.8 gives +12,
// while exactly 0.25 or 0.75 stays at 0.
void setVoice (fm::Patch& patch, int mode, double octave, double motion)
{
    set (patch, "voice.mode", mode == kKeyModePoly ? kVoiceModePoly : kVoiceModeLegato);
    set (patch, "voice.maxVoices", 12);
    set (patch, "voice.bendRange", 2);
    if (mode == kKeyModeUni)
    {
        set (patch, "voice.unison.voices", 3);
        set (patch, "voice.unison.detune", 15);
        set (patch, "voice.unison.spread", 0.6);
    }
    // Only clear steps of the octave switch move the strings: its centre band is wide.
    set (patch, "voice.transpose", octave < 0.25 ? -12.0 : (octave > 0.75 ? 12.0 : 0.0));
    // Motion 0 turns humanisation off; motion 1 gives detune 8 and drift 0.6.
    set (patch, "voice.humanize.detune", 8.0 * motion);
    set (patch, "voice.humanize.drift", 0.6 * motion);
}

// All 16 matrix entries are cleared first, so the two bow entries written at the end are the only
// non-zero ones.
void setRouting (fm::Patch& patch, double reg, double bow, double glass)
{
    set (patch, "routing.index", 1);
    set (patch, "routing.morphOn", 0);
    for (int i = 0; i < 16; ++i)
        set (patch, "routing.a.m." + std::to_string (i), 0.0);

    // Equal-power crossfade between the 8' voice (operator 0) and the 4' voice (operator 2).
    const double ga = reg <= 0.5 ? 1.0 : std::cos ((reg - 0.5) * 2.0 * kQuarterTurn);
    const double gb = reg >= 0.5 ? 1.0 : std::sin (2.0 * reg * kQuarterTurn);
    // Rescales so that the squares of the two mix levels always sum to 0.8² = 0.64. For example,
    // at reg 0.25: ga = 1, gb = sin(π/4) ≈ 0.707 and n ≈ 0.816, so mix 0 ≈ 0.653 and mix 2 ≈
    // 0.462. At reg 0.5 both mix levels are ≈ 0.566.
    const double n = 1.0 / std::sqrt (ga * ga + gb * gb);
    set (patch, "routing.a.mix.0", 0.8 * ga * n);
    set (patch, "routing.a.mix.1", 0.0);
    set (patch, "routing.a.mix.2", 0.8 * gb * n);
    // Glass 0 takes operator 3 out of the mix; glass 1 gives it 0.45.
    set (patch, "routing.a.mix.3", 0.45 * glass);

    // The bow operator 1 modulates both voices.
    set (patch, "routing.a.m.4", 0.55 * bow + 0.12);
    // The offsets keep some modulation even at bow 0: 0.12 and 0.1.
    set (patch, "routing.a.m.6", 0.45 * bow + 0.1);
}

} // namespace

// The order of steps matters: the shared operator fields must be written before the per-operator
// calls that override them, and normalize comes last.
fm::Patch buildPatch (std::span<const float> values)
{
    const double reg = mv (values, "register");
    const double bow = mv (values, "bow");
    const double glass = mv (values, "glass");
    const double swell = mv (values, "swell");
    const double rel = mv (values, "release");
    const double motion = mv (values, "motion");
    const double octave = mv (values, "octave");
    const double dec = mv (values, "decay");
    const double sus = mv (values, "sustain");
    const int mode = keyMode (values);

    auto patch = fm::defaultPatch();
    setVoice (patch, mode, octave, motion);
    setRouting (patch, reg, bow, glass);

    // Envelope times in seconds; the curves put most of each knob's travel at the long end.
    const double attack = 8.0 * swell * swell * swell + 0.004;
    // Worked values: swell 0.5 gives an attack of 8·0.125 + 0.004 = 1.004 s. Release 0.5 gives
    // 12·0.177 + 0.05 ≈ 2.17 s, and release 0 gives 0.05 s. Decay 0.5 gives 6·0.25 + 0.02 = 1.52
    // s.
    const double release = 12.0 * std::pow (rel, 2.5) + 0.05;
    const double decay = 6.0 * dec * dec + 0.02;

    // Every operator gets the full shared set, so nothing is left from the default patch's
    // operator settings for these fields.
    for (int op = 0; op < 4; ++op)
        for (const auto& f : kCommonOpFields)
            setOperatorField (patch, op, f);

    // Both main voices share the saw-build bank and the knob-driven envelope, so they swell and
    // fade together.
    for (int op : { 0, 2 })
    {
        setOperator (patch, op, {
            { "bank", kBankSawBuild }, { "wave", 1.0 }, { "velSens", 0.15 },
            { "env.attack", attack }, { "env.decay", decay }, { "env.sustain", sus }, { "env.release", release },
            { "env.attackCurve", 0.0 }, { "env.decayCurve", 0.0 }, { "env.releaseCurve", 0.0 },
        });
    }
    setOperator (patch, 0, { { "ratio", 1.0 }, { "fine", 0.0 } });
    // The 4' voice sits a little sharp so the two registers beat gently.
    setOperator (patch, 2, { { "ratio", 2.0 }, { "fine", 2.5 } });

    // The bow's attack is half the main one plus 2 ms. Its decay and sustain grow with bow: bow 1
    // gives a 0.31 s decay and 0.1 sustain, and bow 0 gives a 0.06 s decay and no sustain.
    setOperator (patch, 1, {
        { "bank", kBankSine }, { "wave", 0.0 }, { "ratio", 2.0 }, { "fine", 0.0 }, { "velSens", 0.6 },
        { "env.attack", 0.5 * attack + 0.002 }, { "env.decay", 0.25 * bow + 0.06 },
        { "env.sustain", 0.1 * bow * bow }, { "env.release", 0.1 },
        { "env.decayCurve", 4.0 }, { "env.releaseCurve", 4.0 },
    });

    // The glass release is 1.4 times the main release, so it outlasts the voices. Its decay runs
    // from 1.5 s at glass 0 to 4.5 s at glass 1.
    setOperator (patch, 3, {
        { "bank", kBankSine }, { "wave", 0.0 }, { "ratio", 4.0 }, { "fine", -4.0 }, { "velSens", 0.4 },
        { "env.attack", 0.3 * attack + 0.003 }, { "env.decay", 3.0 * glass + 1.5 },
        { "env.sustain", 0.3 }, { "env.release", 1.4 * release },
        { "env.decayCurve", 3.0 }, { "env.releaseCurve", 0.0 },
    });

    // Delayed vibrato, deeper with motion.
    set (patch, "lfo1.wave", 0);
    set (patch, "lfo1.rate", 5.3);
    set (patch, "lfo1.delay", 0.4);
    set (patch, "lfo1.fade", 1);
    set (patch, "lfo1.keySync", 0);
    set (patch, "matrix.0.source", fm::sourceIndex ("lfo1"));
    set (patch, "matrix.0.via", 0);
    set (patch, "matrix.0.dest", fm::destIndex ("pitch"));
    set (patch, "matrix.0.op", -1);
    // Motion 1 gives a depth of 0.00375, and motion 0 gives 0, which removes the vibrato.
    set (patch, "matrix.0.depth", 9.0 * motion / 2400.0);

    set (patch, "filter.type", 0);
    set (patch, "character.era", 0);
    set (patch, "character.tilt", 0);
    set (patch, "character.volume", 1);
    set (patch, "character.pan", 0);
    set (patch, "character.chorus.mix", 0);
    // Drift follows motion as well: 0 at motion 0 and 0.3 at motion 1.
    set (patch, "character.drift.amount", 0.3 * motion);
    set (patch, "character.hq", 1);

    // Runs after every write, so the returned patch is normalised whatever the knobs produced.
    fm::normalize (patch);
    return patch;
}

} // namespace nyvel::veltrin
