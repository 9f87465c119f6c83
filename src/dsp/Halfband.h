#pragma once

#include <array>

namespace nyvel::dsp
{

// The 31 taps of the 2:1 decimation low-pass: a Blackman-windowed sinc with its cutoff at
// 0.45 of the output Nyquist rate, normalised so the taps sum to 1 (unity gain at DC).
// Computed once per program on first use; constructing an output stage makes sure it exists.
const std::array<double, 31>& halfband();

// One channel of the 2:1 decimator. The history is a 31-sample ring stored twice, so the
// newest 31 samples are always one contiguous run and the filter never wraps its index.
class HalfbandDecimator
{
public:
    // Takes two consecutive oversampled samples and returns one output-rate sample.
    double decimate (double first, double second) noexcept;

    // Forgets the history (panic, or a change of the oversampling factor).
    void clear() noexcept;

private:
    static constexpr int taps = 31;

    const double* coefficients = halfband().data();
    std::array<double, 2 * taps> ring {};
    int newest = 0;
};

} // namespace nyvel::dsp
