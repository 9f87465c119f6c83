#include "mut/Variation.h"

#include "mut/Mulberry.h"
#include "patch/Catalogue.h"
#include "patch/ParamSpec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nyvel::mut
{

namespace
{

// Settings a variation must never change: identity, voice handling, levels the user set,
// modulation wiring and the second routing.
const LockList& alwaysLocked()
{
    static const LockList kLocked { "name", "voice.", "character.volume", "character.hq", "character.pan", "macros",
                                    "macroNames", "macroMap", "matrix", "routing.b", "routing.morphOn" };
    return kLocked;
}

bool isLocked (std::string_view path, const LockList& locked)
{
    return std::any_of (locked.begin(), locked.end(), [&] (const std::string& prefix) { return path.starts_with (prefix); });
}

bool isTimeLike (std::string_view path)
{
    return has (path, "attack") || has (path, "decay") || has (path, "release") || has (path, "delay")
        || has (path, "hold") || has (path, "fade") || ends (path, ".rate");
}

bool isFrequencyLike (std::string_view path)
{
    return ends (path, "ratio") || has (path, "cutoff") || has (path, "fixedHz");
}

// Chance per unit amount and rate that an Int choice is redrawn: rarely for operator modes,
// often for wave and timing choices.
double redrawWeight (std::string_view path)
{
    if (ends (path, ".mode"))
        return 0.06;
    if (has (path, "bank") || has (path, "warp.type") || ends (path, "wave") || has (path, "division"))
        return 0.3;
    return 0.12;
}

bool isFlippable (std::string_view path)
{
    return has (path, "pmAfterWarp") || has (path, "phaseReset") || has (path, "ratioSnap") || has (path, "keySync");
}

double varyReal (const fm::SpecEntry& row, double v, double amt, double pOn, Mulberry& rng)
{
    const std::string_view path = row.path;
    if (isTimeLike (path))
    {
        const double scaled = std::max (row.min, v) * std::exp2 (1.5 * amt * gauss (rng));
        // A zero time cannot grow by scaling; give it a small start instead.
        return v == 0.0 ? scaled + rng() * amt * 0.05 : scaled;
    }
    if (isFrequencyLike (path))
        return v * std::exp2 (1.2 * amt * gauss (rng));
    if (has (path, "routing.a.m."))
    {
        const double g = gauss (rng);
        // A closed connection opens only now and then.
        const double open = v > 0.0 || rng() < pOn ? 1.0 : 0.0;
        return v + 0.25 * amt * g * open;
    }
    return v + gauss (rng) * (row.max - row.min) * amt * 0.15;
}

double& at (fm::Patch& p, int index)
{
    return p.values[(std::size_t) index];
}

// The main carrier stays audible whatever the variation did.
void keepAudible (fm::Patch& p)
{
    const fm::Idx& ix = fm::idx();
    int c = 0;
    for (int k = 1; k < 4; ++k)
        if (at (p, ix.routingAMix[(std::size_t) k]) > at (p, ix.routingAMix[(std::size_t) c]))
            c = k;
    const int op = ix.op[(std::size_t) c];
    const int env = op + fm::OpField::env;
    at (p, ix.routingAMix[(std::size_t) c]) = std::max (at (p, ix.routingAMix[(std::size_t) c]), 0.6);
    at (p, op + fm::OpField::level) = std::max (at (p, op + fm::OpField::level), 0.6);
    at (p, env + fm::EnvField::attack) = std::min (at (p, env + fm::EnvField::attack), 1.5);
    if (at (p, env + fm::EnvField::sustain) < 0.2 && at (p, env + fm::EnvField::decay) < 0.08)
        at (p, env + fm::EnvField::decay) = 0.3;
}

// Low-pass filters stay above 250 Hz and the high-pass below 6 kHz.
void keepFilterOpen (fm::Patch& p)
{
    const fm::Idx& ix = fm::idx();
    const double type = at (p, ix.filterType);
    double& cutoff = at (p, ix.filterCutoff);
    if (type == 1.0 || type == 5.0)
        cutoff = std::max (cutoff, 250.0);
    else if (type == 3.0)
        cutoff = std::min (cutoff, 6000.0);
}

} // namespace

bool has (std::string_view s, std::string_view t)
{
    return s.find (t) != std::string_view::npos;
}

bool ends (std::string_view s, std::string_view t)
{
    return s.ends_with (t);
}

fm::Patch fmMutate (const fm::Patch& p, double amount, std::uint32_t seed, const LockList& locked, double chaos)
{
    const double rate = chaosRate (chaos);
    const double amt = std::clamp (amount, 0.0, 1.0);
    // min with the cap second, so a NaN probability stays NaN and never fires.
    const double pFlip = std::min (0.08 * amt * rate, 0.9);
    const double pOn = std::min (0.25 * rate, 0.9);

    fm::Patch out = p;
    fm::normalize (out);
    Mulberry rng (seed);
    for (const fm::SpecEntry& row : fm::spec())
    {
        if (row.kind == fm::String || isLocked (row.path, alwaysLocked()) || isLocked (row.path, locked))
            continue;
        double v = at (out, row.index);
        switch (row.kind)
        {
            case fm::Int:
                if (rng() < std::min (redrawWeight (row.path) * amt * rate, 0.9))
                    v = std::floor ((row.max - row.min + 1.0) * rng()) + row.min;
                break;
            case fm::Bool:
                if (isFlippable (row.path) && rng() < pFlip)
                    v = v != 0.0 ? 0.0 : 1.0;
                break;
            default:
                if (rng() < amt)
                    v = varyReal (row, v, amt, pOn, rng);
                break;
        }
        at (out, row.index) = fm::coerce (row, v);
    }

    keepAudible (out);
    keepFilterOpen (out);
    fm::normalize (out);
    return out;
}

void fmCalm (fm::Patch& p, double amount, std::uint32_t seed, const LockList& locked)
{
    // A record of the wrong length is repaired first, so every field below can be read.
    fm::normalize (p);
    const fm::Idx& ix = fm::idx();
    const double amt = std::clamp (amount, 0.0, 1.0);
    Mulberry rng (seed);
    const auto calm = [&] (double& x) { x *= 1.0 - (0.3 + 0.5 * rng()) * amt; };

    // Locking is tested on the group paths, so an entry naming a single field does not lock it.
    if (! isLocked ("character.drift", locked))
        calm (at (p, ix.driftAmount));
    if (! isLocked ("character.chorus", locked))
        calm (at (p, ix.chorusDepth));
    if (isLocked ("matrix", locked))
        return;
    static const std::array<int, 3> kMovingSources { fm::sourceIndex ("lfo1"), fm::sourceIndex ("lfo2"),
                                                     fm::sourceIndex ("random") };
    for (const int slot : ix.matrix)
    {
        const int source = (int) at (p, slot + fm::MatrixField::source);
        if (std::find (kMovingSources.begin(), kMovingSources.end(), source) != kMovingSources.end())
            calm (at (p, slot + fm::MatrixField::depth));
    }
}

bool fmEnvTailOk (const fm::Patch& cand, const fm::Patch& ref)
{
    const fm::Idx& ix = fm::idx();
    if ((int) cand.values.size() < fm::numCount() || (int) ref.values.size() < fm::numCount())
        return false;
    const auto grewTooLong = [] (double c, double r) { return ! std::isnan (r) && c > std::min (4.0 * std::max (r, 0.05), 6.0); };
    for (int k = 0; k < 4; ++k)
    {
        if (! (cand.values[(std::size_t) ix.routingAMix[(std::size_t) k]] > 0.0))
            continue;
        const std::size_t env = (std::size_t) (ix.op[(std::size_t) k] + fm::OpField::env);
        if (grewTooLong (cand.values[env + fm::EnvField::release], ref.values[env + fm::EnvField::release]))
            return false;
        if (grewTooLong (cand.values[env + fm::EnvField::decay], ref.values[env + fm::EnvField::decay]))
            return false;
    }
    return true;
}

} // namespace nyvel::mut
