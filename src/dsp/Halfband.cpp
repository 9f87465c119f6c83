#include "dsp/Halfband.h"

#include <algorithm>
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

void HalfbandDecimator::process (const float* in, double* out, int frames) noexcept
{
    constexpr int kept = taps - 2; // the window's oldest 29 samples precede the newest pair
    while (frames > 0)
    {
        const int m = std::min (frames, span);

        // The stream of this pass, the history first, split by parity: output n's tap k reads
        // stream sample 30 − k + 2n, so each tap reads one contiguous run of one half.
        std::array<double, (kept + 2 * span + 1) / 2> even, odd;
        for (int s = 0; s < kept + 2 * m; ++s)
        {
            const double x = s < kept ? history[(std::size_t) s] : (double) in[s - kept];
            (s % 2 == 0 ? even : odd)[(std::size_t) (s / 2)] = x;
        }

        // Eight outputs at a time keep their sums in registers through all the taps; each sum
        // still adds its taps in order, from the first.
        const auto sums = [&]<int count> (int first) {
            std::array<double, count> y {};
            for (int k = 0; k < taps; ++k)
            {
                const int start = taps - 1 - k;
                const double* run = (start % 2 == 0 ? even.data() : odd.data()) + start / 2 + first;
                const double c = coefficients[k];
                for (int n = 0; n < count; ++n)
                    y[(std::size_t) n] += c * run[n];
            }
            std::copy_n (y.begin(), count, out + first);
        };
        int n = 0;
        for (; n + 8 <= m; n += 8)
            sums.template operator()<8> (n);
        for (; n < m; ++n)
            sums.template operator()<1> (n);

        // The last 29 samples of the stream: indices 2m to 2m + 28.
        for (int s = 0; s < kept; ++s)
        {
            const int at = 2 * m + s;
            history[(std::size_t) s] = (at % 2 == 0 ? even : odd)[(std::size_t) (at / 2)];
        }

        in += 2 * m;
        out += m;
        frames -= m;
    }
}

void HalfbandDecimator::clear() noexcept
{
    history.fill (0.0);
}

} // namespace nyvel::dsp
