#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace nyvel::json
{

// A stack whose elements never move while it grows: storage comes in fixed chunks that are
// kept for reuse. The parser reads a value in place while nested containers push above it.
template <typename T>
class StableStack
{
public:
    StableStack() = default;
    StableStack (const StableStack&) = delete;
    StableStack& operator= (const StableStack&) = delete;

    ~StableStack()
    {
        popTo (0);
        for (auto* chunk : chunks)
            std::allocator<T>().deallocate (chunk, kChunkSize);
    }

    std::size_t size() const { return count; }

    T& operator[] (std::size_t i) { return chunks[i / kChunkSize][i % kChunkSize]; }

    T& push()
    {
        if (count == chunks.size() * kChunkSize)
            chunks.push_back (std::allocator<T>().allocate (kChunkSize));

        T* slot = &chunks[count / kChunkSize][count % kChunkSize];
        std::construct_at (slot);
        ++count;
        return *slot;
    }

    void popTo (std::size_t newSize)
    {
        while (count > newSize)
        {
            --count;
            std::destroy_at (&(*this)[count]);
        }
    }

private:
    static constexpr std::size_t kChunkSize = 256;

    std::vector<T*> chunks;
    std::size_t count = 0;
};

} // namespace nyvel::json
