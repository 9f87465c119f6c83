#pragma once

#include "banks/Spectrum.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nyvel::fm
{

inline constexpr int kNumBanks = 20;
inline constexpr int kNumLevels = 10;

// Level L keeps harmonics up to kLevelHarmonics[L] in a cycle of kLevelSizes[L] samples.
inline constexpr std::array<int, kNumLevels> kLevelHarmonics { 512, 256, 128, 64, 32, 16, 8, 4, 2, 1 };
inline constexpr std::array<int, kNumLevels> kLevelSizes { 2048, 1024, 512, 256, 256, 256, 256, 256, 256, 256 };

// Samples around each stored cycle: one before, two after.
inline constexpr int kGuardSamples = 3;

// One band-limited rendering of every wave of a bank. Wave w starts at w·(size + 3):
// x[size-1], then x[0] ... x[size-1], then x[0], x[1].
struct BankLevel
{
    int harmonics = 0;
    int size = 0;
    std::vector<float> data;
};

struct Bank
{
    std::string name;
    int waves = 0;
    std::array<BankLevel, kNumLevels> levels;
};

// One bank's recipe: the spectrum of wave w at position x (0 ... 1 across the bank; other
// positions are pinned to that range).
struct BankDef
{
    int waves = 0;
    std::function<Spectrum (double x, int w)> make;
};

struct Formant
{
    double centre = 0.0;    // Hz
    double bandwidth = 0.0; // Hz
    double gain = 0.0;
};

struct Vowel
{
    char letter = 'a';
    std::array<Formant, 3> formants;
};

// Vowels a, e, i, o, u.
const std::array<Vowel, 5>& vowels();

// The 20 recipes, index = bank number.
const std::vector<BankDef>& bankDefs();

// Builds one bank from its recipe; the index is clamped to 0 ... 19.
std::shared_ptr<const Bank> generateBank (int index);

// Every bank, built once on first use and shared for the life of the program.
const std::vector<std::shared_ptr<const Bank>>& allBanks();

// Renders wave w of a bank at every level, normalised so level 0 peaks at exactly ±1
// (a spectrum that renders silent gets gain 0). Returns the gain used.
double renderWave (const Spectrum& spectrum, std::array<BankLevel, kNumLevels>& levels, int w);

} // namespace nyvel::fm
