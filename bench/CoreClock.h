#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace nyvel::bench
{

// The clock the cores really run at, measured rather than read from the system's nominal
// figure: a chain of dependent register-to-register adds retires one add per cycle on every
// x86-64 core, so adds over seconds is cycles per second. (Adds of an immediate would not do:
// newer cores fold those chains at rename and run several per cycle.) Runs are short and
// many, and the fastest counts: on a shared machine most of them are interrupted.
inline double measuredCoreHz()
{
    static const double hz = [] {
        constexpr std::int64_t rounds = 500'000; // 4 million adds, about 1 ms
        double best = 1e30;
        for (int run = 0; run < 200; ++run)
        {
            std::uint64_t value = 0;
            std::uint64_t one = 1;
            std::int64_t left = rounds;
            const auto start = std::chrono::steady_clock::now();
            asm volatile ("1:\n\t"
                          "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
                          "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
                          "dec %1\n\t"
                          "jnz 1b"
                          : "+r"(value), "+r"(left)
                          : "r"(one));
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        return 8.0 * static_cast<double> (rounds) / best;
    }();
    return hz;
}

} // namespace nyvel::bench
