/*
 * Builds patches from the catalogue: defaultPatch copies every row's default, numeric rows by
 * value index and String rows into name or macroNames, and normalize brings an existing value
 * array to catalogue length and range.
 */
#include "patch/Patch.h"

#include "patch/ParamSpec.h"

#include <cstddef>

namespace nyvel::fm
{

Patch defaultPatch()
{
    Patch patch;
    patch.values.assign (static_cast<std::size_t> (numCount()), 0.0);

    std::size_t nextMacroName = 0;
    for (const auto& row : spec())
    {
        if (row.kind != String)
            patch.values[static_cast<std::size_t> (row.index)] = row.def;
        else if (row.path == "name")
            patch.name = row.text;
        else if (nextMacroName < patch.macroNames.size())
            patch.macroNames[nextMacroName++] = row.text;
    }
    return patch;
}

void normalize (Patch& patch)
{
    // Missing entries start at 0.0 rather than the default, then clamp like any other value.
    patch.values.resize (static_cast<std::size_t> (numCount()), 0.0);

    for (const auto& row : spec())
    {
        if (row.kind == String)
            continue;
        auto& v = patch.values[static_cast<std::size_t> (row.index)];
        v = coerce (row, v);
    }
}

} // namespace nyvel::fm
