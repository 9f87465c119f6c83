/*
 * Randomly reworks an FM patch's operator network by a given amount, then pulls the result back
 * within limits taken from a base patch. fmBold normalizes both patches, wraps them as a candidate
 * and a reference Network, and fills Bold with the clamped amount, the chaos rate, and the active
 * set, sync masters and main carrier found before any edit. The steps run in a fixed order: the
 * bold edits come first, and the limiting passes that compare the candidate with the reference
 * come last. Every random choice comes from the one generator in call order, so adding, removing
 * or reordering a draw changes all later choices for the same seed.
 */
#include "mut/Candidate.h"

#include "mut/Mulberry.h"
#include "mut/Network.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace nyvel::mut
{

namespace
{

using fm::EnvField;
using fm::OpField;
constexpr int kOps = Network::kOps;

// Modulator ratios that stay harmonic (1, 2 and 3 drawn twice as often).
constexpr std::array<double, 12> kHarm { 0.5, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8 };
// Inharmonic modulator ratios for bell and metal colours.
constexpr std::array<double, 13> kBell { 0.707, 1.414, 1.732, 2.236, 2.414, 2.718, 3.142,
                                         3.606, 4.123, 4.583, 5.196, 6.403, 7.071 };
// Ratios for carriers and for modulators of shaped (non-sine) operators.
constexpr std::array<double, 5> kCarrier { 0.5, 1, 2, 3, 4 };

// Index drawn uniformly from `count` entries.
int drawIndex (Mulberry& g, int count)
{
    // Scales a draw by `count` and floors it; the min keeps the index below `count` if the scaled
    // draw reaches it.
    return std::min (count - 1, (int) std::floor (count * g()));
}

// `cand` is edited and `ref` is only read; `active`, `masters` and `main` come from the unedited
// candidate, and only addConnection updates `active` afterwards.
struct Bold
{
    Network cand;
    Network ref;
    Mulberry g;
    double a;
    double rate;
    std::array<bool, kOps> active;
    std::array<bool, kOps> masters;
    int main;

    // Probability that grows with amount and chaos, never certain.
    double chance (double weight) const { return std::min (weight * a * rate, 0.9); }
    bool isActive (int k) const { return active[(std::size_t) k]; }
    bool isMaster (int k) const { return masters[(std::size_t) k]; }

    // A ratio from `set` that differs from the current one (the 8th draw is taken regardless).
    void drawRatio (int k, std::span<const double> set)
    {
        double& ratio = cand.opField (k, OpField::ratio);
        double chosen = ratio;
        // Redraws while the pick equals the current ratio within 1e-9, at most eight times, so a
        // set holding only the current value still ends; the ratio is then marked snapped.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            chosen = set[(std::size_t) drawIndex (g, (int) set.size())];
            if (std::abs (chosen - ratio) >= 1e-9)
                break;
        }
        ratio = chosen;
        cand.opField (k, OpField::ratioSnap) = 1.0;
    }

    void envShape (int k, int kind)
    {
        cand.envField (k, EnvField::delay) = 0.0;
        cand.envField (k, EnvField::hold) = 0.0;
        cand.envField (k, EnvField::l1) = 1.0;
        // All three draws are taken before the switch, so every kind consumes three. Percussive
        // example with all draws at 0.5: attack 0.002 s, decay about 0.05 * 2.646 = 0.132 s,
        // sustain 0.015.
        const double u1 = g(), u2 = g(), u3 = g();
        double attack = 0.0, decay = 0.0, sustain = 0.0;
        switch (kind)
        {
            case 0: // percussive
                attack = 0.001 * std::exp2 (2.0 * u1);
                decay = 0.05 * std::pow (6.999999999999999, u2); // just below 7: never a full 0.35 s
                sustain = 0.03 * u3;
                break;
            case 1: // slow
                attack = 0.3 * std::pow (5.0, u1);
                decay = 0.5 * std::pow (5.0, u2);
                sustain = 0.6 + 0.4 * u3;
                break;
            default: // medium
                attack = 0.002 * std::pow (10.0, u1);
                decay = 0.3 * std::pow (5.0, u2);
                sustain = 0.25 + 0.25 * u3;
                break;
        }
        cand.envField (k, EnvField::attack) = attack;
        cand.envField (k, EnvField::decay) = decay;
        cand.envField (k, EnvField::sustain) = sustain;
    }

    // New ratio for operator k; returns whether it became a bell.
    bool retune (int k, bool toCarrierSet)
    {
        if (toCarrierSet)
        {
            drawRatio (k, kCarrier);
            return false;
        }
        // Otherwise, with chance 0.3 times the rate (capped at 0.9), picks an unsnapped inharmonic
        // ratio detuned by 2 percent times (draw − 0.5), with a percussive envelope; 1.414 with a
        // detune draw of 0.75 becomes about 1.421.
        if (g() < std::min (0.3 * rate, 0.9))
        {
            const double bell = kBell[(std::size_t) drawIndex (g, (int) kBell.size())];
            cand.opField (k, OpField::ratio) = bell * (1.0 + 0.02 * (g() - 0.5));
            cand.opField (k, OpField::ratioSnap) = 0.0;
            envShape (k, 0);
            return true;
        }
        drawRatio (k, kHarm);
        return false;
    }

    // True when j feeds any other operator that is not plain; retune then keeps j on the carrier
    // ratio set.
    bool modulatesShaped (int j) const
    {
        for (int d = 0; d < kOps; ++d)
            if (d != j && cand.depth (j, d) > 0.0 && ! cand.plain (d))
                return true;
        return false;
    }

    // Step 1; returns whether any active modulator was met.
    bool retuneModulators()
    {
        bool met = false;
        for (int j = 0; j < kOps; ++j)
        {
            if (! isActive (j) || cand.carrier (j))
                continue;
            met = true;
            // Untrackable operators and sync masters keep their ratio; the others are retuned with
            // chance(1.1), which reaches the 0.9 cap at amount 1 once the rate is about 0.82.
            if (! cand.trackable (j) || isMaster (j) || ! (g() < chance (1.1)))
                continue;
            retune (j, modulatesShaped (j));
            // In 60 percent of retunes, depths from j into active operators rise to at least
            // 0.6–0.95 of their cap; a depth that is already higher stays.
            if (! (g() < 0.6))
                continue;
            for (int d = 0; d < kOps; ++d)
                if (d != j && cand.depth (j, d) > 0.0 && isActive (d))
                    cand.depth (j, d) = std::max (cand.depth (j, d), (0.6 + 0.35 * g()) * cand.cap (j, d));
        }
        return met;
    }

    void retuneSecondaryCarriers()
    {
        for (int k = 0; k < kOps; ++k)
        {
            // Only harmonic, trackable carriers that are neither the main carrier nor sync masters
            // may move, and only within the carrier set.
            if (k == main || isMaster (k) || ! cand.carrier (k) || ! cand.trackable (k) || ! cand.harmonic (k))
                continue;
            if (g() < chance (0.4))
                drawRatio (k, kCarrier);
        }
    }

    void rescaleConnections()
    {
        for (int s = 0; s < kOps; ++s)
            for (int d = 0; d < kOps; ++d)
            {
                if (d == s || ! (cand.depth (s, d) > 0.0) || ! isActive (d) || ! (g() < 0.8 * a))
                    continue;
                double& m = cand.depth (s, d);
                // The ceiling is the cap, lowered to 0.6 when the destination already reaches the
                // source; a depth above it may fall but not rise, and none drops below 0.05.
                // Example: m 0.4, a 1, draw 0.9, limit 0.6 gives x ≈ 0.4 * 2^0.96 ≈ 0.78, so m
                // becomes 0.6.
                const double limit = std::min (cand.cap (s, d), cand.reaches (d, s) ? 0.6 : 1.0);
                const double x = m * std::exp2 ((1.5 * g() - 0.75) * (0.6 + a));
                m = std::max (0.05, std::min (std::max (limit, m), x));
            }
    }

    void addConnection (bool modulatorsMet)
    {
        if (! (g() < chance (modulatorsMet ? 0.8 : 1.3)))
            return;
        // The destination is the main carrier half the time, otherwise one of operators 0–3; a
        // source equal to it is shifted on by one to three places modulo kOps.
        int d = main;
        if (g() >= 0.5)
            d = std::min (3, (int) std::floor (4.0 * g()));
        int s = std::min (3, (int) std::floor (4.0 * g()));
        if (s == d)
            s = (d + std::min (2, (int) std::floor (3.0 * g())) + 1) % kOps;

        // Rejected when the destination is inactive, the link already exists, it would close a
        // loop, or the source does not track.
        if (! isActive (d) || cand.depth (s, d) > 0.0 || cand.reaches (d, s) || ! cand.trackable (s))
            return;
        if (isActive (s))
        {
            if (! cand.harmonic (s))
                return;
        }
        else
        {
            // An inactive source is switched on: it is retuned unless it is a sync master, given a
            // slow or medium envelope in 70 percent of non-bell cases, raised to level 0.6 at
            // least, and freed from sync.
            bool bell = false;
            if (! isMaster (s))
                bell = retune (s, ! cand.plain (d));
            if (! bell && g() < 0.7)
                envShape (s, 1 + std::min (1, (int) std::floor (2.0 * g())));
            cand.opField (s, OpField::level) = std::max (cand.opField (s, OpField::level), 0.6);
            cand.opField (s, OpField::syncSource) = -1.0;
            active[(std::size_t) s] = true;
        }
        cand.depth (s, d) = (0.45 + 0.55 * g()) * cand.cap (s, d);
    }

    void removeConnection()
    {
        std::vector<std::pair<int, int>> connections;
        for (int s = 0; s < kOps; ++s)
            for (int d = 0; d < kOps; ++d)
                if (s != d && cand.depth (s, d) > 0.0 && isActive (d))
                    connections.emplace_back (s, d);
        // Only a network with at least three connections into active operators loses one; with
        // fewer, no chance is drawn, which shifts all later draws.
        if (connections.size() < 3 || ! (g() < chance (0.3)))
            return;
        const auto [s, d] = connections[(std::size_t) drawIndex (g, (int) connections.size())];
        cand.depth (s, d) = 0.0;
    }

    void addFeedback()
    {
        if (! (g() < chance (0.45)))
            return;
        std::vector<int> plainActive;
        for (int k = 0; k < kOps; ++k)
            if (isActive (k) && cand.plain (k))
                plainActive.push_back (k);
        if (plainActive.empty())
            return;
        const int k = plainActive[(std::size_t) drawIndex (g, (int) plainActive.size())];
        // Feedback is set on a randomly chosen plain active operator, replacing any earlier
        // amount.
        cand.depth (k, k) = 0.3 + 0.5 * g();
    }

    void reshapeModulators()
    {
        for (int k = 0; k < kOps; ++k)
        {
            if (! isActive (k) || cand.carrier (k) || ! (g() < 0.7 * a))
                continue;
            // Inharmonic modulators always get the percussive shape; harmonic ones may get any of
            // the three.
            const int kind = cand.harmonic (k) ? std::min (2, (int) std::floor (3.0 * g())) : 0;
            envShape (k, kind);
        }
    }

    // Depths above the clean limit fall back towards the base's; new loops are cut.
    void capConnections()
    {
        for (int s = 0; s < kOps; ++s)
            for (int d = 0; d < kOps; ++d)
            {
                double& m = cand.depth (s, d);
                if (s == d || ! (m > 0.0))
                    continue;
                const double c = cand.cap (s, d);
                const double c0 = ref.cap (s, d);
                double y = ref.depth (s, d);
                // For a connection the reference lacks, the depth is zeroed while reaches(d, s) is
                // asked; it stays zero when that holds and is restored otherwise.
                if (! (y > 0.0))
                {
                    const double kept = m;
                    m = 0.0;
                    if (cand.reaches (d, s))
                        continue;
                    m = kept;
                }
                // Above the cap, the depth falls to the reference depth, scaled down when the
                // reference cap was higher, but never below the cap. Example: m 0.9, c 0.5,
                // reference 0.8 with cap 0.6 gives y ≈ 0.667, so m becomes 0.667; a new connection
                // has y of 0 and lands on c.
                if (m > c)
                {
                    if (c0 > c)
                        y = y * c / c0;
                    m = std::max (c, std::min (y, m));
                }
            }
    }

    void capFeedback()
    {
        for (int k = 0; k < kOps; ++k)
        {
            const bool clean = cand.plain (k) && ! cand.synced (k);
            const bool cleanBefore = ref.plain (k) && ! ref.synced (k);
            const double c = clean ? 0.8 : 0.5;
            // The feedback limit is 0.8 for a plain, unsynced operator and 0.5 otherwise, or the
            // reference's own amount when that is higher and the operator's kind is unchanged.
            const double e = clean == cleanBefore ? ref.depth (k, k) : 0.0;
            cand.depth (k, k) = std::min (cand.depth (k, k), std::max (e, c));
        }
    }

    // An operator off the harmonic grid is heard only if it was heard before.
    void keepOddOperatorsOut()
    {
        for (int k = 0; k < kOps; ++k)
        {
            if (cand.trackable (k) && cand.harmonic (k))
                continue;
            // A new off-grid carrier in the A mix is muted, unless both patches morph and the
            // reference had it in its B mix.
            const bool refCarrierB = ref.mixB (k) > 0.0 && ref.morphOn();
            if (cand.carrierA (k) && ! ref.carrierA (k) && ! (cand.morphOn() && refCarrierB))
                cand.mixA (k) = 0.0;
            // An off-grid operator that is not a carrier now, was not one before, and was not on
            // the grid before may not sustain or decay longer than in the reference.
            if (! cand.carrier (k) && ! ref.carrier (k) && ! (ref.trackable (k) && ref.harmonic (k)))
            {
                cand.envField (k, EnvField::sustain) = std::min (cand.envField (k, EnvField::sustain), ref.envField (k, EnvField::sustain));
                cand.envField (k, EnvField::decay) = std::min (cand.envField (k, EnvField::decay), ref.envField (k, EnvField::decay));
            }
        }
    }

    bool onCarrierGrid (int s) const
    {
        const double r = cand.heardRatio (s);
        // True when the heard ratio lies within 1e-6 of a value in the carrier set.
        return std::any_of (kCarrier.begin(), kCarrier.end(), [&] (double c) { return std::abs (r - c) <= 1e-6; });
    }

    // New hard sync stays only from a harmonic, key-tracking source without closing a loop.
    void checkNewSync()
    {
        for (int k = 0; k < kOps; ++k)
        {
            const int s = cand.syncSource (k);
            // Only sync sources that changed and lie in range are checked.
            if (s < 0 || s >= kOps || s == k || s == ref.syncSource (k))
                continue;
            double& sync = cand.opField (k, OpField::syncSource);
            // The sync is cleared while reaches(k, s) is asked, then set back before the keep
            // test.
            sync = -1.0;
            const bool loops = cand.reaches (k, s);
            sync = s;
            // A carrier may take a new sync only from a source whose heard ratio is on the carrier
            // grid; a rejected source reverts to the reference's.
            const bool keep = cand.trackable (s) && cand.harmonic (s) && ! loops && (! cand.carrier (k) || onCarrierGrid (s));
            if (! keep)
                sync = ref.syncSource (k);
        }
    }
};

} // namespace

void fmBold (fm::Patch& patch, const fm::Patch& base, double amount, double chaos, std::uint32_t seed)
{
    fm::normalize (patch);
    // The base is copied so its normalized form can be read without changing the caller's patch.
    fm::Patch reference = base;
    fm::normalize (reference);

    Bold bold { Network (patch), Network (reference), Mulberry (seed), std::clamp (amount, 0.0, 1.0),
                chaosRate (chaos), {}, {}, 0 };
    bold.active = bold.cand.activeSet();
    bold.masters = bold.cand.syncMasters (bold.active);
    bold.main = bold.cand.mainCarrier();

    // Whether any active modulator was met decides the chance that addConnection uses.
    const bool modulatorsMet = bold.retuneModulators();
    bold.retuneSecondaryCarriers();
    bold.rescaleConnections();
    bold.addConnection (modulatorsMet);
    bold.removeConnection();
    bold.addFeedback();
    bold.reshapeModulators();
    bold.capConnections();
    bold.capFeedback();
    bold.keepOddOperatorsOut();
    bold.checkNewSync();
}

} // namespace nyvel::mut
