/*
 * Compares a candidate's measured features with a reference's. axisProgress turns one named axis
 * into rough steps, score averages the clamped progress over the asked axes and subtracts
 * penalties for level and unasked brightness change, and safe rejects unmeasured, silent, short,
 * clipping or overly wide candidates.
 */
#include "mut/Score.h"

#include <algorithm>
#include <cmath>

namespace nyvel::mut
{

namespace
{

// A measurement that could not be formed counts as no change.
double finiteOrZero (double v)
{
    return std::isfinite (v) ? v : 0.0;
}

double octavesBrighter (const Features& c, const Features& r)
{
    // Both centroids are floored at 40 Hz so a zero centroid cannot give a log of zero; 1000 Hz
    // against 500 Hz gives 1 octave.
    return std::log2 (std::max (c.centroid, 40.0) / std::max (r.centroid, 40.0));
}

} // namespace

double axisProgress (std::string_view axis, const Features& c, const Features& r)
{
    if (axis == "bright")
        return 2.0 * octavesBrighter (c, r);
    // The 0.02 offset keeps still sounds finite; motion 0.1 against 0.03 gives log2 (0.12 / 0.05)
    // / 0.7 ≈ 1.8 steps.
    if (axis == "move")
        return std::log2 ((c.motion + 0.02) / (r.motion + 0.02)) / 0.7;
    if (axis == "len")
        return 4.0 * (0.4 * std::log2 (c.length / r.length) + 0.3 * (r.releaseDrop - c.releaseDrop) / 12.0
                      + 0.3 * 1.2 * (c.sustainRatio - r.sustainRatio));
    if (axis == "aggr")
        return (c.punch - r.punch) / 3.0
             + 0.4 * std::clamp (std::log2 (std::max (r.attack, 0.0005) / std::max (c.attack, 0.0005)), -2.0, 2.0);
    if (axis == "dirt")
        return (c.dirt - r.dirt) / 0.09;
    return 0.0;
}

bool safe (const Features* cand, const Features* ref)
{
    if (cand == nullptr || cand->invalid)
        return false;
    if (! std::isfinite (cand->peak) || ! std::isfinite (cand->rms) || ! std::isfinite (cand->centroid))
        return false;
    if (cand->peak < 0.015 || cand->length < 0.04 || cand->spectralFrames < 1.0)
        return false;
    if (ref == nullptr)
        return cand->rms >= 0.0025 && cand->clipFraction <= 0.45;

    // With a reference rms of 0.05 the floor is 0.004; a silent reference falls back to the
    // absolute 0.0025.
    const double floor = ref->rms > 0.0 ? std::max (0.0015, 0.08 * ref->rms) : 0.0025;
    if (cand->rms < floor)
        return false;
    // A reference clipping 30% of the time lets the candidate reach 0.57.
    if (cand->clipFraction > std::max (0.45, 1.5 * ref->clipFraction + 0.12))
        return false;
    if (cand->stereo && ref->stereo && cand->sideRatio > std::max (3.0, ref->sideRatio + 1.5))
        return false;
    return true;
}

double score (const Features& c, const Features& r, const Directions& dirs, double driftWeight)
{
    double total = 0.0;
    int counted = 0;
    for (const std::string_view axis : kAxes)
    {
        const int d = dirOf (dirs, axis);
        if (d == 0)
            continue;
        // Multiplying by the direction makes progress the wrong way count against the score.
        total += std::clamp (finiteOrZero (axisProgress (axis, c, r)), -3.0, 3.0) * d;
        ++counted;
    }
    if (counted == 0)
        return 0.0;

    // Level changes up to a factor 2 are free.
    const double level = std::abs (std::log2 ((c.rms + 1e-6) / (r.rms + 1e-6)));
    // Four times louder is 2 octaves, a penalty of 0.25.
    const double levelPenalty = 0.25 * std::max (0.0, finiteOrZero (level) - 1.0);

    double driftPenalty = 0.0;
    if (dirOf (dirs, "bright") == 0)
    {
        const double drift = std::abs (octavesBrighter (c, r));
        if (std::isfinite (drift))
            driftPenalty = driftWeight * std::min (2.0, 2.0 * std::max (0.0, drift - 0.25));
    }
    return total / counted - levelPenalty - driftPenalty;
}

} // namespace nyvel::mut
