// Arbitrary signals through MUTATE's measurements: every record must be finite. The bytes
// give the rate, the length (up to a little over the measured note) and a looped wave table
// that may hold NaNs, infinities and denormals.
#include "mut/Features.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool finite (const nyvel::mut::Features& f)
{
    for (double v : { f.peak, f.rms, f.clipFraction, f.spectralFrames, f.attack, f.length, f.releaseDrop,
                      f.sustainRatio, f.centroid, f.flatness, f.flux, f.fluctuation, f.roughness, f.aggression,
                      f.dirt, f.motion, f.punch, f.sideRatio })
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    constexpr double kRates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const double rate = kRates[data[0] % std::size (kRates)];
    const double seconds = 1.2 * (data[1] | (data[2] << 8)) / 65535.0;
    const bool rawFloats = (data[3] & 1) != 0;

    std::vector<float> table;
    for (std::size_t i = 4; i + 4 <= size; i += 4)
    {
        float sample;
        if (rawFloats)
            std::memcpy (&sample, data + i, 4);
        else
            sample = (float) (std::int16_t) (data[i] | (data[i + 1] << 8)) / 32768.0f;
        table.push_back (sample);
    }
    if (table.empty())
        table.push_back (0.0f);

    std::vector<float> signal ((std::size_t) (seconds * rate));
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = table[i % table.size()];

    const auto mono = nyvel::mut::features (signal, rate);
    if (! finite (mono))
        std::abort();
    if (! mono.invalid)
    {
        auto stereo = mono;
        nyvel::mut::stereoFeatures (stereo, signal, std::vector<float> (signal.rbegin(), signal.rend()), rate);
        if (! finite (stereo))
            std::abort();
    }
    return 0;
}
