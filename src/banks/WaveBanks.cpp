/*
 * Builds the wave banks. Each bank's recipe yields one spectrum per wave, and renderWave writes
 * that spectrum into every band-limited level of a flat per-level buffer, scaled by the gain taken
 * from the level-0 peak. generateBank sizes every level to waves × (size + kGuardSamples) floats
 * before any rendering, because renderWave refuses to write into a level that is too short.
 * allBanks builds all banks once in a function-local static, so every later call returns the same
 * immutable banks.
 */
#include "banks/WaveBanks.h"

#include "patch/Catalogue.h"

#include <algorithm>
#include <cmath>

namespace nyvel::fm
{

namespace
{

// Four running maxima, so the loop is not one long chain of dependent comparisons.
double peakOf (const std::vector<double>& cycle)
{
    // The maxima start at zero, so an empty cycle yields a peak of 0, and renderWave then stores
    // silence.
    std::array<double, 4> peaks {};
    for (std::size_t i = 0; i < cycle.size(); ++i)
        peaks[i % 4] = std::max (peaks[i % 4], std::abs (cycle[i]));
    return *std::max_element (peaks.begin(), peaks.end());
}

} // namespace

double renderWave (const Spectrum& spectrum, std::array<BankLevel, kNumLevels>& levels, int w)
{
    if (w < 0)
        return 0.0;
    for (const auto& level : levels)
        if (level.size < 2 || level.data.size() < ((std::size_t) w + 1) * (std::size_t) (level.size + kGuardSamples))
            return 0.0;

    // Level 0 doubles as the normalisation render, so it is only computed once. A wave that
    // renders silent, or overflows, is stored as silence at every level.
    const auto first = renderCycle (spectrum, levels[0].harmonics, levels[0].size);
    const double peak = peakOf (first);
    // A peak of 1e-9 or less, or an infinite peak, gives gain 0. That zero gain is the signal
    // below to fill every level with silence.
    const double gain = peak > 1e-9 && std::isfinite (peak) ? 1.0 / peak : 0.0;

    for (int l = 0; l < kNumLevels; ++l)
    {
        auto& level = levels[(std::size_t) l];
        const std::size_t stride = (std::size_t) (level.size + kGuardSamples);
        // Each wave occupies stride floats, guards included. At level 0 the stride is 2051, so
        // wave 2's slot begins at float 4102.
        const std::span<float> slot (level.data.data() + (std::size_t) w * stride, stride);
        if (gain == 0.0)
            std::fill (slot.begin(), slot.end(), 0.0f);
        else if (l == 0)
            writeCycle (first, gain, slot);
        else
            renderLevel (spectrum, level.harmonics, level.size, slot, gain);
    }
    return gain;
}

std::shared_ptr<const Bank> generateBank (int index)
{
    const int i = std::clamp (index, 0, kNumBanks - 1);
    const auto& def = bankDefs()[(std::size_t) i];

    auto bank = std::make_shared<Bank>();
    bank->name = std::string (kBankNames[(std::size_t) i]);
    bank->waves = def.waves;
    for (int l = 0; l < kNumLevels; ++l)
    {
        auto& level = bank->levels[(std::size_t) l];
        level.harmonics = kLevelHarmonics[(std::size_t) l];
        level.size = kLevelSizes[(std::size_t) l];
        level.data.assign ((std::size_t) def.waves * (std::size_t) (level.size + kGuardSamples), 0.0f);
    }

    for (int w = 0; w < def.waves; ++w)
    {
        // Positions spread evenly from 0 to 1: with 64 waves, wave 32 gets 32/63 ≈ 0.508 and wave
        // 63 gets exactly 1. A single-wave bank gets 0, which avoids dividing by zero.
        const double x = def.waves > 1 ? (double) w / (def.waves - 1) : 0.0;
        renderWave (def.make (x, w), bank->levels, w);
    }
    return bank;
}

const std::vector<std::shared_ptr<const Bank>>& allBanks()
{
    static const std::vector<std::shared_ptr<const Bank>> kBanks = []
    {
        std::vector<std::shared_ptr<const Bank>> banks;
        banks.reserve (kNumBanks);
        for (int i = 0; i < kNumBanks; ++i)
            banks.push_back (generateBank (i));
        return banks;
    }();
    return kBanks;
}

} // namespace nyvel::fm
