#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nyvel::fm
{

struct ChordDef
{
    std::string name;
    std::vector<int> notes;
};

struct DivisionDef
{
    std::string name;
    double beats = 1.0;
};

struct DestDef
{
    std::string name;
    bool perOp = false;
    double scale = 0.0;
};

// Chord offsets after inversion, sized for the audio thread (no allocation).
struct ChordNotes
{
    std::array<int, 8> offsets {};
    int count = 0;
};

const std::vector<ChordDef>& chords();
const std::vector<DivisionDef>& divisions();
const std::vector<std::string>& sources();
const std::vector<DestDef>& dests();

ChordNotes chordNotesFixed (int type, int inversion);

int sourceIndex (std::string_view name);
int destIndex (std::string_view name);

// Modulation sources, numbered as in sources().
namespace modSource
{
enum : int
{
    none, lfo1, lfo2, env1, env2, pitchEnv, velocity, keytrack, random, gate, accent, slide, step,
    bar, beat, unison, chord, macro1, one = macro1 + 8, count
};
}

// Destinations that act on the whole voice, numbered as in dests().
namespace voiceDest
{
enum : int
{
    none, index, morph, pitch, cutoff, reso, drive, pan, amp, lfo1Rate, lfo2Rate, count
};
}

// Destinations of one operator, numbered from kFirstOpDest in dests().
namespace opDest
{
enum : int
{
    level, pitch, warp, wave, feedback, mix, pan, phase, modDepth, count
};
}

// First per-operator destination in dests(); per-operator slots count from here.
inline constexpr int kFirstOpDest = voiceDest::count;

inline constexpr std::array<std::string_view, 3> kOpModes { "PM", "FM", "Ring" };
inline constexpr std::array<std::string_view, 10> kWarps { "Off", "Skew", "Arc", "Power", "Fold",
                                                           "Sync", "Reso", "Width", "Crush", "Drift" };
inline constexpr std::array<std::string_view, 4> kSyncModes { "Hard", "Soft", "Reverse", "Jump" };
inline constexpr std::array<std::string_view, 20> kBankNames {
    "Sine", "Morph", "Harmonic Sweep", "Saw Build", "Square Build", "Drawbars", "Vowels",
    "Formant Sweep", "Reed", "Bowed", "Sparse", "PWM", "Chip", "Crush", "Fold",
    "Sync Sweep", "Reso Sweep", "Rectify", "Organic", "Noise"
};
inline constexpr std::array<std::string_view, 3> kVoiceModes { "Poly", "Mono", "Legato" };
inline constexpr std::array<std::string_view, 7> kLfoWaves { "Sine", "Triangle", "Saw Up", "Saw Down",
                                                             "Square", "S&H", "Smooth Rnd" };
inline constexpr std::array<std::string_view, 6> kFilterTypes { "Off", "LP12", "BP", "HP12", "Notch", "LP24" };

} // namespace nyvel::fm
