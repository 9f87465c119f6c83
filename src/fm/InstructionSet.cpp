/*
 * Reports the widest vector set the processor runs, asking the processor once through a static
 * initialiser, and replaces a requested set it lacks with the baseline.
 */
#include "fm/InstructionSet.h"

namespace nyvel::fm
{

InstructionSet widestInstructionSet() noexcept
{
    static const InstructionSet widest = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2"))
            return InstructionSet::Avx2;
#endif
        return InstructionSet::Baseline;
    }();
    return widest;
}

InstructionSet runnableInstructionSet (InstructionSet wanted) noexcept
{
    return static_cast<int> (wanted) <= static_cast<int> (widestInstructionSet()) ? wanted : InstructionSet::Baseline;
}

} // namespace nyvel::fm
