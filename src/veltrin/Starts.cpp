/*
 * Builds the table of named starting points on the first call and returns the same vector by
 * reference afterwards. A lambda fills the function-local static by pairing each row's eleven
 * floats, column by column, with the macro name at the same position in kColumns. Each start
 * therefore lists (name, value) pairs in column order.
 */
#include "veltrin/Starts.h"

#include <array>

namespace nyvel::veltrin
{

const std::vector<Start>& starts()
{
    static const std::vector<Start> kStarts = []
    {
        static constexpr std::array<const char*, 11> kColumns {
            "register", "bow", "glass", "tone", "ensemble", "swell", "release", "motion", "space", "volume", "octave"
        };
        struct Row
        {
            const char* name;
            std::array<float, kColumns.size()> values;
        };
        // Values must stay in kColumns order. For example, the last value of the CELLO row (0.0)
        // becomes its "octave" entry and the ninth value (0.3) its "space" entry.
        static constexpr Row kRows[] {
            { "STRINGS", { 0.75f, 0.2f, 0.0f, 0.45f, 0.75f, 0.2f, 0.4f, 0.15f, 0.3f, 0.7f, 1.0f } },
            { "PAD", { 0.4f, 0.0f, 0.35f, 0.35f, 0.9f, 0.55f, 0.7f, 0.45f, 0.65f, 0.7f, 1.0f } },
            { "GLASS", { 0.2f, 0.05f, 0.8f, 0.6f, 0.5f, 0.05f, 0.6f, 0.2f, 0.55f, 0.7f, 1.0f } },
            { "CELLO", { 0.1f, 0.55f, 0.0f, 0.3f, 0.55f, 0.25f, 0.35f, 0.3f, 0.3f, 0.7f, 0.0f } },
        };
        std::vector<Start> list;
        for (const auto& row : kRows)
        {
            Start start { row.name, {} };
            for (size_t i = 0; i < kColumns.size(); ++i)
                start.values.emplace_back (kColumns[i], row.values[i]);
            list.push_back (std::move (start));
        }
        return list;
    }();
    return kStarts;
}

} // namespace nyvel::veltrin
