#pragma once

#include <array>

namespace nyvel::dsp
{

// The 31 taps of the 2:1 decimation low-pass: a Blackman-windowed sinc with its cutoff at
// 0.45 of the output Nyquist rate, normalised so the taps sum to 1 (unity gain at DC).
// Computed once per program on first use; constructing an output stage makes sure it exists.
const std::array<double, 31>& halfband();

// One channel of the 2:1 decimator. Each output sample sums its 31 products from the newest
// input back, so any split of a stream into blocks gives the same bits. Outputs are computed a
// span at a time, tap by tap across the span: the sums no longer wait on each other.
class HalfbandDecimator
{
public:
    // Decimates 2 × frames oversampled samples of `in` into `frames` samples of `out`.
    void process (const float* in, double* out, int frames) noexcept;

    // Forgets the history (panic, or a change of the oversampling factor).
    void clear() noexcept;

private:
    static constexpr int taps = 31;
    static constexpr int span = 64; // output samples per pass, worked on the stack

    const double* coefficients = halfband().data();
    std::array<double, taps - 2> history {}; // the last 29 inputs, oldest first
};

} // namespace nyvel::dsp
