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

// Watches, while alive, which threads lock which mutex. A mutex locked inside an AllocationTrap
// that another thread locks too is one the trapped thread may have to wait for: the audio path
// locks none. Only locks taken on different threads are seen, so a test runs its audio thread
// apart from the threads that feed it. Not available in a thread-sanitizer build, whose
// runtime owns the mutex functions.
class LockWatch
{
public:
    LockWatch();
    ~LockWatch();

    LockWatch (const LockWatch&) = delete;
    LockWatch& operator= (const LockWatch&) = delete;

    static bool available();
    int sharedMutexesLockedInTraps() const;
};

} // namespace nyvel::test
