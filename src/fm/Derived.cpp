/*
 * Builds the modulation routes and operator ratios that control steps read, using a patch's flat
 * value array. derive clears the route list, then walks the matrix slots and then the macro-map
 * slots. Each slot with a nonzero, non-NaN depth goes through addRoute, which checks the indices
 * and stops adding at maxRoutes. derive then marks which LFOs the routes read and snaps the ratios
 * where asked.
 */
#include "fm/Derived.h"

#include "patch/Catalogue.h"
#include "patch/ParamSpec.h"
#include "patch/Patch.h"

namespace nyvel::fm
{
namespace
{
// Route fields are whole numbers after normalisation; anything else counts as unusable.
int wholeOr (double x, int fallback) noexcept
{
    // NaN fails both comparisons and falls back. Values in range are cut toward zero, so 2.7 gives
    // 2.
    return x >= -2147483648.0 && x <= 2147483647.0 ? static_cast<int> (x) : fallback;
}
} // namespace

void Derived::addRoute (int source, int via, int dest, int op, double depth) noexcept
{
    const auto& destinations = dests();
    const int sourceCount = static_cast<int> (sources().size());

    // A damaged slot is skipped rather than trusted to index the modulation sums.
    if (source <= 0 || source >= sourceCount || via < 0 || via >= sourceCount)
        return;
    // Destination 0 is never routed. An op of -1 stands for all four operators.
    if (dest <= 0 || dest >= static_cast<int> (destinations.size()) || op < -1 || op > 3)
        return;
    if (routeCount >= maxRoutes)
        return;

    // Counts only up after the cap test, so routeCount never passes maxRoutes.
    Route& route = routes[static_cast<std::size_t> (routeCount++)];
    route.source = source;
    route.via = via;
    route.op = op;
    route.amount = depth * destinations[static_cast<std::size_t> (dest)].scale;
    // Destinations from kFirstOpDest on become per-operator slots counted from 0, so kFirstOpDest
    // + 2 gives opDest 2.
    if (dest < kFirstOpDest)
    {
        route.globalDest = dest;
        route.opDest = -1;
    }
    else
    {
        route.globalDest = -1;
        route.opDest = dest - kFirstOpDest;
    }
}

void Derived::derive (const Patch& patch) noexcept
{
    const Idx& ix = idx();
    const auto& v = patch.values;
    routeCount = 0;

    for (const int base : ix.matrix)
    {
        const double depth = v[static_cast<std::size_t> (base + MatrixField::depth)];
        // depth != depth is true only for NaN.
        if (depth == 0.0 || depth != depth)
            continue;
        // Each fallback fails addRoute's checks (source 0, via -1, dest 0, op -2), so a slot with
        // an unusable field is dropped.
        addRoute (wholeOr (v[static_cast<std::size_t> (base + MatrixField::source)], 0),
                  wholeOr (v[static_cast<std::size_t> (base + MatrixField::via)], -1),
                  wholeOr (v[static_cast<std::size_t> (base + MatrixField::dest)], 0),
                  wholeOr (v[static_cast<std::size_t> (base + MatrixField::op)], -2),
                  depth);
    }

    // Macro k (1 to 8) is source k + 16, "macro1" to "macro8".
    for (const int base : ix.macroMap)
    {
        const double depth = v[static_cast<std::size_t> (base + MacroMapField::depth)];
        const int macro = wholeOr (v[static_cast<std::size_t> (base + MacroMapField::macro)], 0);
        if (depth == 0.0 || depth != depth || macro <= 0 || macro > 8)
            continue;
        // Macro 3 gives source 19. A via of 0 means no scaling source.
        addRoute (macro + 16, 0,
                  wholeOr (v[static_cast<std::size_t> (base + MacroMapField::dest)], 0),
                  wholeOr (v[static_cast<std::size_t> (base + MacroMapField::op)], -2),
                  depth);
    }

    const int lfoSource[] { modSource::lfo1, modSource::lfo2 };
    for (std::size_t l = 0; l < lfoHeard.size(); ++l)
    {
        // Cleared on every derive, so an LFO is marked only while some current route reads it.
        lfoHeard[l] = false;
        for (int i = 0; i < routeCount; ++i)
        {
            const Route& route = routes[static_cast<std::size_t> (i)];
            lfoHeard[l] = lfoHeard[l] || route.source == lfoSource[l] || route.via == lfoSource[l];
        }
    }

    for (std::size_t k = 0; k < opRatio.size(); ++k)
    {
        const int base = ix.op[k];
        const double ratio = v[static_cast<std::size_t> (base + OpField::ratio)];
        opRatio[k] = v[static_cast<std::size_t> (base + OpField::ratioSnap)] != 0.0 ? snapRatio (ratio) : ratio;
    }
}

} // namespace nyvel::fm
