#pragma once

#include "mut/Directions.h"
#include "mut/Features.h"

namespace nyvel::mut
{

// Whether a candidate's measurements describe a usable sound: measured, audible, long enough,
// not clipping and not wider than its reference (`ref` may be null: absolute floors only).
bool safe (const Features* cand, const Features* ref);

// Progress of the candidate along one axis of kAxes, in rough steps (about 1 for a clearly
// audible move; positive = more of the axis). Unclamped; may be non-finite for unmeasurable
// records.
double axisProgress (std::string_view axis, const Features& cand, const Features& ref);

// How far the candidate moved along the asked axes (mean of the clamped per-axis progress,
// each -3 ... 3), less penalties for a level change beyond a factor 2 and, unless brightness
// was asked for, for an unasked brightness drift weighted by driftWeight. 0 for no axis.
double score (const Features& cand, const Features& ref, const Directions& dirs, double driftWeight);

} // namespace nyvel::mut
