/*
 * Network is a view that reads and writes one patch's operator fields through the shared index
 * table and answers questions about its operator graph: which operators are carriers, which feed
 * the audible ones, which act as sync masters, whose ratios are harmonic and whether one operator
 * reaches another.
 */
#include "mut/Network.h"

#include "patch/ParamSpec.h"

#include <cmath>

namespace nyvel::mut
{

// Keeps a reference to the patch, which must outlive the view.
Network::Network (fm::Patch& p) : patch (p), ix (fm::idx()) {}

bool Network::carrier (int k) const
{
    return mixA (k) > 0.0 || (mixB (k) > 0.0 && morphOn());
}

int Network::mainCarrier() const
{
    // Ties keep the lower index; with no mix A at all, operator 0 is returned.
    int best = 0;
    for (int k = 1; k < kOps; ++k)
        if (mixA (k) > mixA (best))
            best = k;
    return best;
}

std::array<bool, Network::kOps> Network::activeSet() const
{
    std::array<bool, kOps> active {};
    for (int k = 0; k < kOps; ++k)
        active[(std::size_t) k] = carrier (k);
    const auto feeds = [&] (int s, int d) {
        return depth (s, d) > 0.0 || (morphOn() && value (ix.routingBM[(std::size_t) (4 * s + d)]) > 0.0);
    };
    // Repeats until a pass adds nothing: an operator joins when it feeds an active one through
    // routing depth, or through the B routing while morph is on.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (int s = 0; s < kOps; ++s)
            for (int d = 0; d < kOps; ++d)
                if (! active[(std::size_t) s] && d != s && active[(std::size_t) d] && feeds (s, d))
                    active[(std::size_t) s] = grew = true;
    }
    return active;
}

std::array<bool, Network::kOps> Network::syncMasters (const std::array<bool, kOps>& active) const
{
    std::array<bool, kOps> masters {};
    for (int k = 0; k < kOps; ++k)
    {
        const int s = syncSource (k);
        // Only active operators mark their sync source; out-of-range or self sources are ignored.
        if (active[(std::size_t) k] && s >= 0 && s < kOps && s != k)
            masters[(std::size_t) s] = true;
    }
    return masters;
}

bool Network::synced (int k) const
{
    const int s = syncSource (k);
    return s >= 0 && s < kOps && s != k;
}

bool Network::plain (int k) const
{
    const bool unwarped = opField (k, fm::OpField::warpType) == 0.0 || std::abs (opField (k, fm::OpField::warpAmount)) < 0.05;
    return opField (k, fm::OpField::bank) == 0.0 && unwarped && ! synced (k);
}

double Network::heardRatio (int k) const
{
    const double r = opField (k, fm::OpField::ratio);
    return opField (k, fm::OpField::ratioSnap) != 0.0 ? fm::snapRatio (r) : r;
}

bool Network::harmonic (int k) const
{
    const double twice = 2.0 * heardRatio (k);
    // Harmonic means a whole multiple of one half: 1.5 qualifies, 1.3 does not.
    return std::abs (twice - std::floor (twice + 0.5)) < 1e-6;
}

bool Network::trackable (int k) const
{
    return opField (k, fm::OpField::fixed) == 0.0 && std::abs (opField (k, fm::OpField::keytrack) - 1.0) < 1e-9;
}

double Network::cap (int s, int d) const
{
    const int plainCount = (int) plain (s) + (int) plain (d);
    // Two plain operators allow 0.8, one allows 0.4, none 0.25.
    return plainCount == 2 ? 0.8 : plainCount == 1 ? 0.4 : 0.25;
}

bool Network::reaches (int a, int b) const
{
    std::array<bool, kOps> seen {};
    std::array<int, kOps> stack {};
    int top = 0;
    // Depth-first search where each operator is pushed at most once, so kOps slots suffice; an
    // edge is routing depth or being j's sync source, and a == b is true at once.
    stack[(std::size_t) top++] = a;
    seen[(std::size_t) a] = true;
    while (top > 0)
    {
        const int e = stack[(std::size_t) --top];
        if (e == b)
            return true;
        for (int j = 0; j < kOps; ++j)
        {
            if (j == e || seen[(std::size_t) j] || ! (depth (e, j) > 0.0 || syncSource (j) == e))
                continue;
            seen[(std::size_t) j] = true;
            stack[(std::size_t) top++] = j;
        }
    }
    return false;
}

} // namespace nyvel::mut
