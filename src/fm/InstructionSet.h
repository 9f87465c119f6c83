#pragma once

namespace nyvel::fm
{

// The vector instructions the engine's sample loops may use. Every set computes the same
// samples bit for bit (element by element, in the same order, no fused multiply-adds); a wider
// set only does more of them at once.
enum class InstructionSet : int
{
    Baseline = 0, // what every x86-64 processor runs (SSE2)
    Avx2 = 1
};

// The widest set this processor runs; asked of the processor once.
InstructionSet widestInstructionSet() noexcept;

// `wanted` when this processor runs it, otherwise the baseline.
InstructionSet runnableInstructionSet (InstructionSet wanted) noexcept;

} // namespace nyvel::fm
