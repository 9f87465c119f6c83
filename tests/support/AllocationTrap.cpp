/*
 * Replaces the global operator new and delete so that allocations made on a thread inside an
 * AllocationTrap are counted. Outside thread-sanitizer builds, it also interposes
 * pthread_mutex_lock to record which threads lock which mutex while a LockWatch is alive. Traps
 * nest per thread through a thread_local depth, and only the outermost trap resets the count.
 * Watches nest process-wide through an atomic depth, and only the outermost watch clears the table
 * of mutex uses. Locking threads fill that table without locks, and sharedMutexesLockedInTraps
 * scans it.
 */
#include "support/AllocationTrap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Kept per thread, so allocations on other threads never reach this thread's count.
thread_local int trapDepth = 0;
thread_local int trappedAllocations = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    // Counted before allocating, so an attempt that fails still counts.
    if (trapDepth > 0)
        ++trappedAllocations;

    // A zero-byte request still needs a distinct, non-null pointer, and malloc(0) may return null,
    // which would throw below.
    if (size == 0)
        size = 1;

    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at alignment 64
    // becomes (10 + 63) / 64 * 64 = 64. The plain forms pass alignment 0, which takes the malloc
    // branch.
    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define NYVEL_THREAD_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define NYVEL_THREAD_SANITIZER 1
#endif

// Which threads locked which mutex while a LockWatch is alive: an open-addressing table filled
// without locks (it is written from inside pthread_mutex_lock itself).
struct MutexUse
{
    std::atomic<const void*> mutex { nullptr };
    std::atomic<std::uintptr_t> firstThread { 0 };
    std::atomic<bool> shared { false };  // a second thread locked it too
    std::atomic<bool> trapped { false }; // locked inside an AllocationTrap
};

constexpr std::size_t kWatchedMutexes = 8192;
MutexUse watchedMutexes[kWatchedMutexes];
std::atomic<int> watchDepth { 0 };

[[maybe_unused]] void noteLock (const void* mutex)
{
    if (watchDepth.load (std::memory_order_acquire) == 0)
        return;
    // Mutexes are hashed by address with the low four bits dropped, then found by linear probing.
    // A lock whose mutex finds no slot within 8192 probes goes unrecorded.
    const auto self = static_cast<std::uintptr_t> (pthread_self());
    auto slot = (reinterpret_cast<std::uintptr_t> (mutex) >> 4) % kWatchedMutexes;
    for (std::size_t probe = 0; probe < kWatchedMutexes; ++probe, slot = (slot + 1) % kWatchedMutexes)
    {
        auto& use = watchedMutexes[slot];
        const void* expected = nullptr;
        // The slot is used if it already holds this mutex, if this thread claims it while it is
        // empty, or if another thread has just claimed it for the same mutex.
        if (use.mutex.load() != mutex && ! use.mutex.compare_exchange_strong (expected, mutex) && expected != mutex)
            continue;
        std::uintptr_t first = 0;
        // The first locking thread claims the slot, and any later lock from a different thread
        // marks the mutex as shared.
        if (! use.firstThread.compare_exchange_strong (first, self) && first != self)
            use.shared = true;
        if (trapDepth > 0)
            use.trapped = true;
        return;
    }
}
} // namespace

namespace nyvel::test
{
LockWatch::LockWatch()
{
    // Only the outermost watch clears the table, so nested watches share one record.
    if (watchDepth++ == 0)
        for (auto& use : watchedMutexes)
        {
            use.mutex = nullptr;
            use.firstThread = 0;
            use.shared = false;
            use.trapped = false;
        }
}

LockWatch::~LockWatch() { --watchDepth; }

bool LockWatch::available()
{
#ifdef NYVEL_THREAD_SANITIZER
    // The sanitizer's runtime provides the mutex functions, so no interposer is built and nothing
    // would be recorded.
    return false;
#else
    return true;
#endif
}

int LockWatch::sharedMutexesLockedInTraps() const
{
    int count = 0;
    // A mutex counts only if at least one of its locks happened inside a trap and more than one
    // thread locked it.
    for (const auto& use : watchedMutexes)
        if (use.mutex.load() != nullptr && use.shared && use.trapped)
            ++count;
    return count;
}

AllocationTrap::AllocationTrap()
{
    // Only the outermost trap on this thread resets the count.
    if (trapDepth++ == 0)
        trappedAllocations = 0;
}

AllocationTrap::~AllocationTrap() { --trapDepth; }

// Reads the calling thread's counter, so the result belongs to the thread that built the trap.
int AllocationTrap::allocations() const { return trappedAllocations; }
} // namespace nyvel::test

void* operator new (std::size_t size) { return allocate (size, 0); }
void* operator new[] (std::size_t size) { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc thrown by allocate into a null result.
    try { return allocate (size, 0); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, 0); } catch (...) { return nullptr; }
}
// Memory from both malloc and aligned_alloc is released with free, so every delete form ends the
// same way.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }


#ifndef NYVEL_THREAD_SANITIZER
// Every lock of a pthread mutex (std::mutex, juce::CriticalSection) passes here first.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // Constant-initialised, so no guard (which might lock) runs on first use.
    static std::atomic<Lock> next { nullptr };
    // The real lock function is looked up once with dlsym(RTLD_NEXT) and cached. Two threads
    // racing here both store the same pointer.
    Lock lock = next.load (std::memory_order_acquire);
    if (lock == nullptr)
    {
        lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        next.store (lock, std::memory_order_release);
    }
    // Recorded before locking, so the lock is noted even while the call blocks.
    noteLock (mutex);
    return lock (mutex);
}
#endif
