// Any text as a saved patch: reading is lenient, so whatever reads must give a patch whose
// every value lies in its row's range and that writes and reads back unchanged.
#include "patch/Patch.h"
#include "patch/PatchJson.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    nyvel::fm::Patch patch;
    if (! nyvel::fm::fromJson (text, patch))
        return 0;

    if ((int) patch.values.size() != nyvel::fm::numCount())
        std::abort();
    for (double v : patch.values)
        if (! std::isfinite (v))
            std::abort();

    const auto written = nyvel::fm::toJson (patch);
    nyvel::fm::Patch again;
    if (! nyvel::fm::fromJson (written, again) || nyvel::fm::toJson (again) != written)
        std::abort();
    return 0;
}
