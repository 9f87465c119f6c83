// Any pair of texts as the two preset banks: the reader keeps what decodes and never fails.
#include "veltrin/FmPresets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses hidden categories and where the first bank ends.
    const bool includeHidden = (data[0] & 1) != 0;
    const std::string_view rest (reinterpret_cast<const char*> (data + 1), size - 1);
    const auto split = rest.find ('\0');
    const auto first = rest.substr (0, split);
    const auto second = split == std::string_view::npos ? std::string_view() : rest.substr (split + 1);

    const auto presets = nyvel::veltrin::parseFmPresets (first, second, includeHidden);
    int lastRank = -1;
    for (const auto& preset : presets)
    {
        if (! includeHidden && nyvel::veltrin::fmPresetHidden (preset.cat))
            std::abort();
        const int rank = nyvel::veltrin::catRank (preset.cat);
        if (rank < lastRank)
            std::abort(); // sorted by category
        lastRank = rank;
    }
    return 0;
}
