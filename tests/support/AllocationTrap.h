#pragma once

namespace nyvel::test
{

// Counts heap allocations made on the constructing thread while the trap is alive.
// Other threads (feeders, workers) may allocate freely; the audio path under test may not.
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;

    int allocations() const;
};

} // namespace nyvel::test
