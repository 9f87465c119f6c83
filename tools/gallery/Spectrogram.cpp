/*
 * Turns a mono signal into a Picture. framePowers computes a Hann-windowed 2048-point power
 * spectrum every 256 samples. spectrogram then maps each pixel row to a log-spaced frequency band
 * and takes the strongest bin of that band in each column. It scales that power in dB against the
 * loudest bin of the whole signal and colours it through heat. Dashed grey lines at 100 Hz, 1 kHz
 * and 10 kHz are drawn last, over the finished cells.
 */
#include "Spectrogram.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace nyvel::gallery
{
namespace
{

constexpr std::size_t kFftSize = 2048;
constexpr std::size_t kHop = 256;
constexpr double kLowestHz = 40.0;
constexpr double kHighestHz = 16000.0;
constexpr double kRangeDb = 80.0;

struct Colour
{
    double r, g, b;
};

// Level 0 … 1 to colour: black, violet, red, orange, yellow, white.
Colour heat (double level)
{
    static constexpr std::array<Colour, 6> kStops { { { 0, 0, 0 }, { 80, 18, 123 }, { 190, 40, 80 },
                                                      { 240, 110, 30 }, { 250, 210, 60 }, { 255, 255, 235 } } };
    // Six stops give five segments, so the level is scaled to 0…5. The segment index is capped at
    // 4, so level 1 lands on the last stop instead of reading past the array. For example, 0.5
    // gives x = 2.5, halfway between red and orange.
    const double x = std::clamp (level, 0.0, 1.0) * (kStops.size() - 1);
    const auto i = std::min (static_cast<std::size_t> (x), kStops.size() - 2);
    const double t = x - static_cast<double> (i);
    return { kStops[i].r + (kStops[i + 1].r - kStops[i].r) * t, kStops[i].g + (kStops[i + 1].g - kStops[i].g) * t,
             kStops[i].b + (kStops[i + 1].b - kStops[i].b) * t };
}

// Power of every bin of every frame, Hann-windowed; one frame starts every kHop samples, the
// last ones reading zeros past the end.
std::vector<std::vector<double>> framePowers (const std::vector<float>& mono)
{
    std::vector<std::vector<double>> frames;
    std::vector<double> re (kFftSize), im (kFftSize);
    for (std::size_t start = 0; start < mono.size(); start += kHop)
    {
        // Frames near the end read zeros past the signal, so the tail still gets one column per
        // hop.
        for (std::size_t i = 0; i < kFftSize; ++i)
        {
            const std::size_t at = start + i;
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / kFftSize);
            re[i] = at < mono.size() ? w * mono[at] : 0.0;
            im[i] = 0.0;
        }
        dsp::fft (re, im, -1);
        // Only the lower half of the bins is kept, because the input is real and the upper half
        // mirrors it.
        std::vector<double> power (kFftSize / 2);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = re[k] * re[k] + im[k] * im[k];
        frames.push_back (std::move (power));
    }
    return frames;
}

} // namespace

Picture spectrogram (const std::vector<float>& mono, double sampleRate, int height)
{
    const auto frames = framePowers (mono);
    Picture picture;
    // The width is the frame count, ceil(samples / 256). An empty signal gives a zero-width
    // picture.
    picture.width = static_cast<int> (frames.size());
    picture.height = height;
    picture.rgb.assign (static_cast<std::size_t> (picture.width) * static_cast<std::size_t> (height) * 3, 0);

    // This small floor keeps the dB ratio finite when the signal is silent.
    double loudest = 1.0e-20;
    for (const auto& frame : frames)
        for (const double p : frame)
            loudest = std::max (loudest, p);

    const double top = std::min (kHighestHz, 0.5 * sampleRate);
    const double binHz = sampleRate / static_cast<double> (kFftSize);
    for (int y = 0; y < height; ++y)
    {
        // The pixel row covers [low, high) Hz; it shows the strongest bin in that band, or the
        // nearest bin where the band is narrower than one bin.
        const auto hzAt = [&] (double row) { return kLowestHz * std::pow (top / kLowestHz, 1.0 - row / (height - 1)); };
        const double high = hzAt (y - 0.5);
        const double low = hzAt (y + 0.5);
        // Bin 0 (DC) is never shown. Flooring low and ceiling high bracket even a band narrower
        // than one bin. For example, at 32000 Hz a bin is 15.625 Hz, and a band near 40 Hz spans
        // bins 2 to 3.
        const auto first = static_cast<std::size_t> (std::max (1.0, std::floor (low / binHz)));
        const auto last = std::min (frames.empty() ? 0 : frames[0].size() - 1, static_cast<std::size_t> (std::ceil (high / binHz)));
        for (int x = 0; x < picture.width; ++x)
        {
            double power = 0.0;
            for (std::size_t k = first; k <= last; ++k)
                power = std::max (power, frames[static_cast<std::size_t> (x)][k]);
            // A cell 80 dB or more below the loudest maps to black, and the loudest maps to white.
            const double db = 10.0 * std::log10 (power / loudest + 1.0e-30);
            const auto c = heat (1.0 + db / kRangeDb);
            picture.set (x, y, static_cast<std::uint8_t> (c.r), static_cast<std::uint8_t> (c.g), static_cast<std::uint8_t> (c.b));
        }
    }

    for (const double mark : { 100.0, 1000.0, 10000.0 })
    {
        if (mark >= top)
            continue;
        // Inverts hzAt to find the row of each mark, rounded to the nearest row. Marks at or above
        // top are skipped; for example, at 16000 Hz top is 8000, so the 10 kHz line is dropped.
        const int y = static_cast<int> (std::lround ((1.0 - std::log (mark / kLowestHz) / std::log (top / kLowestHz)) * (height - 1)));
        for (int x = 0; x < picture.width; x += 4)
            picture.set (x, y, 120, 120, 120);
    }
    return picture;
}

} // namespace nyvel::gallery
