/*
 * Lists every parameter the plug-in must show a host, in the host's order, with its display name,
 * normalised default and the text a host shows for that default. The hosted-plug-in tests find
 * each entry by its `id` through the host's own id for it, then compare the name and default, and
 * the text only under VST3.
 */
#pragma once

// Our parameters as a host must see them, in order, with their defaults.
struct ExpectedParameter
{
    // The plug-in's own id; the hosted tests turn it into the host's id before looking it up.
    const char* id;
    const char* name;
    float defaultValue; // normalised
    // What the parameter shows for its default; only the VST3 tests read it.
    const char* defaultText;
};

// "layer_b" steps through 124 presets at 1/123 apart, so 33/123 picks preset 33. Centred values
// show as "0" or "off": 0.5 is no pitch or octave shift and no mutate direction.
inline constexpr ExpectedParameter kExpectedParameters[] = {
    { "register", "Register", 0.7f, "70" },     { "bow", "Bow", 0.2f, "20" },
    { "glass", "Glass", 0.0f, "0" },            { "tone", "Tone", 0.45f, "45" },
    { "ensemble", "Ensemble", 0.7f, "70" },     { "swell", "Attack", 0.15f, "15" },
    { "decay", "Decay", 0.3f, "30" },           { "sustain", "Sustain", 1.0f, "100" },
    { "release", "Release", 0.4f, "40" },       { "motion", "Motion", 0.2f, "20" },
    { "space", "Space", 0.35f, "35" },          { "volume", "Volume", 0.7f, "70" },
    { "mix", "Mix", 0.0f, "0" },                { "b_attack", "B Attack", 0.5f, "50" },
    { "b_decay", "B Decay", 0.5f, "50" },       { "b_sustain", "B Sustain", 0.5f, "50" },
    { "b_release", "B Release", 0.5f, "50" },   { "b_pitch", "B Pitch", 0.5f, "0" },
    { "octave", "Octave", 0.5f, "0" },          { "mode", "Mode", 1.0f, "Poly" },
    { "layer_b", "Layer B", 33.0f / 123.0f, "Warm Blanket" },     { "b_amount", "Mutate amount", 0.3f, "30 %" },
    { "dir_bright", "Mutate bright", 0.5f, "off" }, { "dir_len", "Mutate len", 0.5f, "off" },
    { "dir_move", "Mutate move", 0.5f, "off" }, { "dir_aggr", "Mutate aggr", 0.5f, "off" },
    { "dir_dirt", "Mutate dirt", 0.5f, "off" },
};
