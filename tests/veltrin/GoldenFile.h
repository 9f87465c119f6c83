#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nyvel::veltrin::golden
{

// Reference renders by case name, stored as raw little-endian floats:
// "NYVELGOLD1", a case count, then per case its name length, name, sample count and samples.
using GoldenSet = std::map<std::string, std::vector<float>>;

bool writeGoldenSet (const std::filesystem::path& file, const GoldenSet& set);

// An unreadable or malformed file gives an empty set.
GoldenSet readGoldenSet (const std::filesystem::path& file);

// RMS of (actual − expected) over RMS of expected, in dB. Two silences match exactly
// (−inf); a sound where silence was expected, or samples of a different count, give +inf.
double differenceDb (const std::vector<float>& expected, const std::vector<float>& actual);

} // namespace nyvel::veltrin::golden
