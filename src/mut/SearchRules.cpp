/*
 * Decision rules for a directed search: planSearch fixes the target and drift weight, the pass
 * rules decide when to stop, and pickWinner ranks scores after folding overshoot. For strength 0.5
 * and chaos 0.25 the plan has target 1.25, early stop 0.9375 and drift weight 1.5.
 */
#include "mut/SearchRules.h"

#include <algorithm>

namespace nyvel::mut
{

SearchPlan planSearch (const Directions& dirs, double strength, double chaos)
{
    SearchPlan plan;
    plan.axes = active (dirs);
    plan.candidatesPerPass = plan.axes > 0 ? 8 : 4;
    plan.target = strength < 0.0 ? 0.5 : 0.5 + 1.5 * std::min (1.0, strength);
    plan.earlyStop = 0.75 * plan.target;
    plan.driftWeight = std::clamp ((1.0 - chaos) * 2.0, 0.0, 2.0);
    return plan;
}

bool stopAfterPass (const SearchPlan& plan, bool anySurvivor, double best)
{
    if (plan.axes > 0)
        return anySurvivor && best >= plan.earlyStop;
    return anySurvivor;
}

bool runAnotherPass (const SearchPlan& plan, int passesDone, bool anySurvivor, double best)
{
    // Passes 0 and 1 always run; only passesDone == 2 can add a third, so a fourth never runs.
    if (passesDone < 2)
        return true;
    return passesDone == 2 && plan.axes > 0 && (! anySurvivor || best < 0.25);
}

double foldAtTarget (double score, double target)
{
    // With target 2, a score of 3 folds to 1.5 and ranks below a plain 1.6.
    return score <= target ? score : target - 0.5 * (score - target);
}

int pickWinner (std::span<const double> scores, double target)
{
    int winner = -1;
    double best = 0.0;
    for (std::size_t i = 0; i < scores.size(); ++i)
    {
        const double folded = foldAtTarget (scores[i], target);
        // The first score is taken even when negative, so any non-empty span yields a winner.
        if (winner < 0 || folded > best)
        {
            winner = (int) i;
            best = folded;
        }
    }
    return winner;
}

} // namespace nyvel::mut
