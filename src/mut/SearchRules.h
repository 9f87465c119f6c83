#pragma once

#include "mut/Directions.h"

#include <span>

namespace nyvel::mut
{

// The fixed quantities of one directed search.
struct SearchPlan
{
    int axes = 0;               // asked axes
    int candidatesPerPass = 4;  // 8 with an axis asked, else 4
    double target = 2.0;        // the score one step should reach
    double earlyStop = 1.5;     // a best score this high ends the search after its pass
    double driftWeight = 1.0;   // weight of an unasked brightness change in the score
};

// strength sets the target (0.5 + 1.5·min(1, strength), 0.5 below 0); chaos lowers the
// brightness drift weight (2 at 0, 1 at 0.5, 0 at 1).
SearchPlan planSearch (const Directions& dirs, double strength, double chaos);

// Whether the search ends after a pass, given whether any candidate survived so far and the
// best score among them.
bool stopAfterPass (const SearchPlan& plan, bool anySurvivor, double best);

// Whether pass number `passesDone` (0-based count of finished passes) should run: always the
// second, a third only when an axis was asked and nothing, or nothing convincing, was found.
bool runAnotherPass (const SearchPlan& plan, int passesDone, bool anySurvivor, double best);

// A score beyond the target counts less the further it overshoots.
double foldAtTarget (double score, double target);

// Index of the score whose folded value is largest, the earlier on ties; -1 for none.
int pickWinner (std::span<const double> scores, double target);

} // namespace nyvel::mut
