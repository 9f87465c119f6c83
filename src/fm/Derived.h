#pragma once

#include <array>

namespace nyvel::fm
{

struct Patch;

// Values derived from a patch once per change and read by every voice's control step.
struct Derived
{
    // One active modulation route: a matrix slot or a macro-map slot.
    struct Route
    {
        int source = 0;      // source number
        int via = 0;         // source number scaling the route, 0 = none
        int globalDest = -1; // voice-wide destination slot 0 to 10, or -1
        int opDest = -1;     // per-operator destination slot 0 to 8, or -1
        int op = -1;         // operator 0 to 3, or -1 for all four
        double amount = 0.0; // depth × the destination's scale
    };

    static constexpr int maxRoutes = 16 + 32;

    void derive (const Patch& patch) noexcept;

    std::array<Route, maxRoutes> routes {};
    int routeCount = 0;           // matrix slots first, then macro-map slots
    std::array<bool, 2> lfoHeard {}; // whether a route reads LFO 1 or 2, as source or "via"
    std::array<double, 4> opRatio { 1.0, 1.0, 1.0, 1.0 }; // after ratio snapping

private:
    void addRoute (int source, int via, int dest, int op, double depth) noexcept;
};

} // namespace nyvel::fm
