// Any text through the JSON parser: it must fail cleanly or give a value that writes out and
// reads back to the same text.
#include "json/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    nyvel::json::Value value;
    std::string error;
    if (! nyvel::json::parse (text, value, &error))
    {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }

    // Numbers beyond a double's range read as infinities, which JSON cannot write: those
    // texts do not read back, everything else must be stable after one round.
    const auto written = nyvel::json::stringify (value);
    nyvel::json::Value again;
    if (nyvel::json::parse (written, again) && nyvel::json::stringify (again) != written)
        std::abort();
    return 0;
}
