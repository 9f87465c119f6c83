/*
 * Holds the instrument's single macro table and the helpers that read values by it. Values arrive
 * as a float list in table order. macroIndex finds a macro's slot by a linear search over the ids,
 * and mv and keyMode read through it, so moving an entry changes which value every id reads.
 * patchAMacro names the ids whose change needs a rebuilt layer-A patch. The text helpers turn
 * normalised values into display strings.
 */
#include "veltrin/Macros.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nyvel::veltrin
{

const std::vector<Macro>& macros()
{
    // The table is built on the first call and shared afterwards, and its order is the parameter
    // order. Choice defaults land on a choice: b_pitch 0.5 over five choices is index 2 ("0"),
    // octave 0.5 over three is index 1 ("0"), and mode 1.0 is index 2 ("Poly").
    static const std::vector<Macro> kMacros {
        { "register", "Register", 0.7f, {},
          "Register: left is full 8' (the key's pitch), right is brighter 4' (an octave up), in the middle both at once." },
        { "bow", "Bow", 0.2f, {},
          "Bow: a rough, lively start to every note (short FM); higher values also leave a light rasp." },
        { "glass", "Glass", 0.0f, {},
          "Glass: bell-like, shimmering partials above the sound that ring longer. For pads." },
        { "tone", "Tone", 0.45f, {},
          "Body tone: from warm and dark to bright and open. The body is fixed, so low notes stay full and high notes soft." },
        { "ensemble", "Ensemble", 0.7f, {},
          "Ensemble: slow and fast shimmer at once, wide stereo. Turns a few oscillators into a string section." },
        { "swell", "Attack", 0.15f, {},
          "A: how the strings rise, from a hit to a very slow fade-in (up to about 8 s)." },
        { "decay", "Decay", 0.3f, {},
          "D: how the strings fall after the attack to the S level (heard only when S is below 100)." },
        { "sustain", "Sustain", 1.0f, {},
          "S: level of the strings while the key is held (100 = full, like string machines)." },
        { "release", "Release", 0.4f, {},
          "R: how long the strings fade after the key is let go (up to about 12 s), evenly like string machines." },
        { "motion", "Motion", 0.2f, {},
          "Motion: light voice detune, drift and delayed vibrato. Pads breathe." },
        { "space", "Space", 0.35f, {},
          "Space: reverb, from a small room to a large cathedral." },
        { "volume", "Volume", 0.7f, {},
          "Volume." },
        { "mix", "Mix", 0.0f, {},
          "Layer mix: left is strings only (A), right is only the chosen old Nyvel preset (B), in the middle both together." },
        { "b_attack", "B Attack", 0.5f, {},
          "Layer B attack relative to the preset: centre = as in the preset, left faster (up to 8x), right slower (up to 8x)." },
        { "b_decay", "B Decay", 0.5f, {},
          "Layer B decay relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x)." },
        { "b_sustain", "B Sustain", 0.5f, {},
          "Layer B sustain relative to the preset: centre = as in the preset, left lower (down to zero), right higher (up to full)." },
        { "b_release", "B Release", 0.5f, {},
          "Layer B release relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x)." },
        { "b_pitch", "B Pitch", 0.5f, { "-24", "-12", "0", "+7", "+12" },
          "Pitch of layer B against the strings, in semitones: two octaves / one octave down, unchanged, a fifth or an octave up. Always in tune with A." },
        { "octave", "Octave", 0.5f, { "-1", "0", "+1" },
          "The whole keyboard an octave down / unchanged / an octave up." },
        { "mode", "Mode", 1.0f, { "Mono", "Uni", "Poly" },
          "Both layers: Mono plays one note at a time, legato (layer B keeps its preset's glide); Uni is Mono with three detuned voices per note; Poly plays chords on both layers (layer B without glide)." },
    };
    return kMacros;
}

int macroIndex (std::string_view id)
{
    const auto& table = macros();
    // If two entries shared an id, the first would win; each mv call repeats this search of up to
    // 20 comparisons.
    for (size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return static_cast<int> (i);
    return -1;
}

const char* patchAMacro (int i)
{
    // These are table ids listed in their own order, not in table order.
    static constexpr std::array<const char*, kNumPatchAMacros> kPatchAMacros {
        "register", "bow", "glass", "swell", "release", "motion", "octave", "decay", "sustain", "mode"
    };
    // An empty string matches no id in the table, because every id there is non-empty, so a lookup
    // by it gives -1.
    if (i < 0 || i >= kNumPatchAMacros)
        return "";
    return kPatchAMacros[static_cast<size_t> (i)];
}

double mv (std::span<const float> values, std::string_view id)
{
    const int index = macroIndex (id);
    // A missing id or a values list that is too short gives 0.0, not the default; only a NaN
    // inside the list falls back to def.
    if (index < 0 || static_cast<size_t> (index) >= values.size())
        return 0.0;

    const double v = values[static_cast<size_t> (index)];
    // A corrupt (NaN) value must not spread into patch maths: take the knob's resting place.
    if (std::isnan (v))
        return macros()[static_cast<size_t> (index)].def;
    // An infinite value clamps to 0 or 1.
    return std::clamp (v, 0.0, 1.0);
}

int keyMode (std::span<const float> values)
{
    const int index = macroIndex ("mode");
    // Without this check, mv would read 0.0 for a missing knob, which would mean Mono; instead a
    // missing knob gives Poly.
    if (index < 0 || static_cast<size_t> (index) >= values.size())
        return kKeyModePoly;
    // For example, 0.5 gives lround(1.0) = 1 (Uni), 0.75 gives lround(1.5) = 2 (Poly), and 0.24
    // gives 0 (Mono).
    const long mode = std::lround (mv (values, "mode") * 2.0);
    return static_cast<int> (std::clamp (mode, long { kKeyModeMono }, long { kKeyModePoly }));
}

int defaultChoiceIndex (const Macro& macro)
{
    if (macro.choices.empty())
        return 0;
    const auto last = static_cast<long> (macro.choices.size()) - 1;
    const double def = std::isnan (macro.def) ? 0.0 : std::clamp (static_cast<double> (macro.def), 0.0, 1.0);
    // For example, mode has def 1.0 and three choices, so last = 2 and the result is 2; the outer
    // clamp keeps the index inside 0 … last.
    return static_cast<int> (std::clamp (std::lround (static_cast<double> (last) * def), 0L, last));
}

std::string knobValueText (double value)
{
    // The parameters span 0 … 1, so anything else is shown at the nearest end.
    const double v = std::isnan (value) ? 0.0 : std::clamp (value, 0.0, 1.0);
    // nearbyint rounds ties to even in the default rounding mode: 12.5 shows "12".
    return std::to_string (static_cast<int> (std::nearbyint (v * 100.0)));
}

std::string percentValueText (double value)
{
    // The same clamping and rounding apply as in knobValueText, so NaN shows "0 %".
    return knobValueText (value) + " %";
}

} // namespace nyvel::veltrin
