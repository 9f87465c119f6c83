#include "dsp/Halfband.h"

#include <cmath>
#include <numbers>

namespace nyvel::dsp
{

const std::array<double, 31>& halfband()
{
    static const std::array<double, 31> taps = []
    {
        std::array<double, 31> h {};
        double sum = 0.0;

        for (int k = 0; k < 31; ++k)
        {
            const double x = 0.45 * std::numbers::pi * (k - 15);
            const double sinc = k == 15 ? 1.0 : std::sin (x) / x;
            const double phase = 2.0 * std::numbers::pi * k / 30.0;
            const double window = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
            h[(size_t) k] = sinc * window;
            sum += h[(size_t) k];
        }

        for (auto& tap : h)
            tap /= sum;

        return h;
    }();

    return taps;
}

double HalfbandDecimator::decimate (double first, double second) noexcept
{
    const int i1 = (newest + 1) % taps;
    ring[(size_t) i1] = first;
    ring[(size_t) (i1 + taps)] = first;

    const int i2 = (i1 + 1) % taps;
    ring[(size_t) i2] = second;
    ring[(size_t) (i2 + taps)] = second;
    newest = i2;

    // ring[newest + taps - k] is the sample k steps back: 31 contiguous entries.
    const double* latest = ring.data() + newest + taps;
    double y = 0.0;

    for (int k = 0; k < taps; ++k)
        y += coefficients[k] * latest[-k];

    return y;
}

void HalfbandDecimator::clear() noexcept
{
    ring.fill (0.0);
    newest = 0;
}

} // namespace nyvel::dsp
