#include "support/AllocationTrap.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
thread_local int trapDepth = 0;
thread_local int trappedAllocations = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    if (trapDepth > 0)
        ++trappedAllocations;

    if (size == 0)
        size = 1;

    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace nyvel::test
{
AllocationTrap::AllocationTrap()
{
    if (trapDepth++ == 0)
        trappedAllocations = 0;
}

AllocationTrap::~AllocationTrap() { --trapDepth; }

int AllocationTrap::allocations() const { return trappedAllocations; }
} // namespace nyvel::test

void* operator new (std::size_t size) { return allocate (size, 0); }
void* operator new[] (std::size_t size) { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, 0); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, 0); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
