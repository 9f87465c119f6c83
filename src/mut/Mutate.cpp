#include "mut/Mutate.h"

#include "mut/Candidate.h"
#include "mut/Features.h"
#include "mut/Mulberry.h"
#include "mut/Render.h"
#include "mut/Score.h"
#include "mut/SearchRules.h"
#include "mut/Variation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace nyvel::veltrin
{

namespace
{

using mut::Cfg;
using mut::Features;
constexpr std::size_t kNotes = Cfg::judgeNotes.size();

struct Cand
{
    fm::Patch patch;
    double score = 0.0;
};

// What one judge note yields: the measurements of every patch of the list, in list order.
struct Rendered
{
    std::vector<Features> measures;
    bool complete = false;
};

bool stopped (const MutateControl& control)
{
    return control.stop != nullptr && control.stop->load (std::memory_order_relaxed);
}

// Renders and measures the list at one note. Never throws: a render that runs out of memory
// or is stopped leaves the record incomplete.
void renderNote (const std::vector<fm::Patch>& patches, int note, const MutateControl& control, Rendered& out) noexcept
{
    try
    {
        std::vector<std::vector<float>> sides;
        const auto mids = mut::renderFm (patches, note, &sides, control.stop);
        if (mids.size() != patches.size())
            return;
        out.measures.reserve (mids.size());
        for (std::size_t i = 0; i < mids.size(); ++i)
        {
            if (stopped (control))
                return;
            Features f = mut::features (mids[i], Cfg::renderRate);
            if (! f.invalid)
                mut::stereoFeatures (f, mids[i], sides[i], Cfg::renderRate);
            out.measures.push_back (f);
        }
        out.complete = true;
    }
    catch (const std::exception&)
    {
        out.measures.clear();
    }
}

// The three judge notes rendered concurrently. A note whose thread cannot be started is
// rendered on this thread; every note writes only its own record, so the outcome does not
// depend on how the work was scheduled. False unless every note was rendered and measured.
bool judge (const std::vector<fm::Patch>& patches, const MutateControl& control, std::array<Rendered, kNotes>& out)
{
    std::array<std::thread, kNotes> threads;
    for (std::size_t j = 0; j < kNotes; ++j)
    {
        out[j] = {};
        if (control.renderOnCallingThread)
            continue;
        try
        {
            threads[j] = std::thread (renderNote, std::cref (patches), Cfg::judgeNotes[j], std::cref (control), std::ref (out[j]));
        }
        catch (const std::exception&)
        {
            // No thread to be had (std::system_error, or no memory for one): this note is
            // rendered below, on the calling thread.
        }
    }
    for (std::size_t j = 0; j < kNotes; ++j)
        if (! threads[j].joinable())
            renderNote (patches, Cfg::judgeNotes[j], control, out[j]);
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
    return std::all_of (out.begin(), out.end(), [] (const Rendered& r) { return r.complete; });
}

// The starting sound's measurements, one per judge note.
using References = std::array<Features, kNotes>;

// Appends each candidate of list[firstCandidate ...] that is safe at every note, with its score
// averaged over the notes.
void keepUsable (std::vector<fm::Patch>& list, std::size_t firstCandidate, const std::array<Rendered, kNotes>& rendered,
                 const References& reference, const mut::Directions& dirs, const mut::SearchPlan& plan,
                 std::vector<Cand>& cands)
{
    for (std::size_t i = firstCandidate; i < list.size(); ++i)
    {
        double total = 0.0;
        bool usable = true;
        for (std::size_t j = 0; j < kNotes && usable; ++j)
        {
            const Features& f = rendered[j].measures[i];
            usable = mut::safe (&f, &reference[j]);
            total += mut::score (f, reference[j], dirs, plan.driftWeight) / (double) kNotes;
        }
        if (usable)
            cands.push_back ({ std::move (list[i]), total });
    }
}

double bestScore (const std::vector<Cand>& cands)
{
    double best = -1e9;
    for (const Cand& c : cands)
        best = std::max (best, c.score);
    return best;
}

// The search found nothing usable: a plain variation, preferably one whose tails stayed short.
fm::Patch plainMutation (const fm::Patch& base, double amount, std::uint32_t& seed)
{
    constexpr double kChaos = 0.5;
    std::optional<fm::Patch> first;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        seed = mut::nextSeed (seed);
        fm::Patch p = mut::fmMutate (base, amount, seed, mut::mutLock(), kChaos);
        mut::keepClean (p, base);
        if (mut::fmEnvTailOk (p, base))
            return p;
        if (! first)
            first = std::move (p);
    }
    return *first;
}

} // namespace

std::optional<fm::Patch> mutateDirected (const fm::Patch& base, double amount, const mut::Directions& dirs,
                                         std::uint32_t& seed, double strength, double chaos, const MutateControl& control)
{
    // Settings that cannot be read give a neutral step rather than a broken one.
    amount = std::isfinite (amount) ? amount : 0.0;
    strength = std::isfinite (strength) ? strength : 1.0;
    chaos = std::isfinite (chaos) ? chaos : 0.5;

    fm::Patch start = base;
    fm::normalize (start);
    const mut::SearchPlan plan = mut::planSearch (dirs, strength, chaos);
    const bool calm = mut::dirOf (dirs, "move") < 0;
    const bool shorten = mut::dirOf (dirs, "len") < 0;

    std::uint32_t s = seed;
    std::vector<Cand> cands;
    std::optional<References> reference;
    std::array<Rendered, kNotes> rendered;
    for (int passesDone = 0;;)
    {
        std::vector<fm::Patch> list;
        if (! reference)
            list.push_back (start);
        const std::size_t firstCandidate = list.size();
        for (int i = 0; i < plan.candidatesPerPass; ++i)
        {
            if (stopped (control))
                return std::nullopt;
            fm::Patch cand = mut::makeCandidate (start, amount, s, chaos, calm, shorten);
            if (mut::fmEnvTailOk (cand, start))
                list.push_back (std::move (cand));
        }

        if (list.size() > firstCandidate)
        {
            const bool judged = judge (list, control, rendered);
            if (stopped (control))
                return std::nullopt;
            if (judged)
            {
                if (! reference)
                    reference = References { rendered[0].measures[0], rendered[1].measures[0], rendered[2].measures[0] };
                keepUsable (list, firstCandidate, rendered, *reference, dirs, plan, cands);
            }
        }

        const double best = bestScore (cands);
        if (mut::stopAfterPass (plan, ! cands.empty(), best))
            break;
        ++passesDone;
        if (! mut::runAnotherPass (plan, passesDone, ! cands.empty(), best))
            break;
    }

    fm::Patch result;
    if (cands.empty())
    {
        result = plainMutation (start, amount, s);
    }
    else
    {
        std::vector<double> scores;
        for (const Cand& c : cands)
            scores.push_back (c.score);
        result = cands[(std::size_t) mut::pickWinner (scores, plan.target)].patch;
    }
    fm::normalize (result);
    seed = s;
    return result;
}

} // namespace nyvel::veltrin
