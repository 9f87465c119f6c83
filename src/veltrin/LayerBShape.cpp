#include "veltrin/LayerBShape.h"

#include "veltrin/Macros.h"

#include <algorithm>
#include <cmath>

namespace nyvel::veltrin
{
namespace
{

// ln 1000: a release that falls by 60 dB over its time, so every heard note really ends.
constexpr double kMinReleaseCurve = 6.907755278982137;

// An operator quieter than this in routing A is not worth rescaling.
constexpr double kShapedLevel = 0.05;

constexpr int kVoiceModePoly = 0;
constexpr int kVoiceModeLegato = 2;

double knob (double v)
{
    return std::isnan (v) ? 0.5 : std::clamp (v, 0.0, 1.0);
}

// 1/8 … 8 times, exactly 1 at the centre.
double timeScale (double k)
{
    return std::exp2 ((k - 0.5) * 6.0);
}

// 0 at the left end, unchanged at the centre, full at the right end.
double shapedSustain (double s, double k)
{
    return k < 0.5 ? s * 2.0 * k : s + (k - 0.5) * (1.0 - s) * 2.0;
}

void applyKeyMode (std::vector<double>& v, const fm::Idx& ix, int mode)
{
    if (mode == kKeyModePoly)
    {
        const double unison = std::max (v[ix.unisonVoices], 1.0);
        v[ix.voiceMode] = kVoiceModePoly;
        v[ix.maxVoices] = std::min (unison * 12.0, 40.0);
        v[ix.glide] = 0.0;
        return;
    }

    // Mono and Uni keep the preset's glide.
    v[ix.voiceMode] = kVoiceModeLegato;
    if (mode == kKeyModeUni)
    {
        v[ix.unisonVoices] = 3.0;
        v[ix.unisonDetune] = std::max (v[ix.unisonDetune], 15.0);
    }
}

} // namespace

ShapeKnobs readShapeKnobs (std::span<const float> values)
{
    return { mv (values, "b_attack"), mv (values, "b_decay"), mv (values, "b_sustain"), mv (values, "b_release") };
}

fm::Patch shapeB (const fm::Patch& patch, const ShapeKnobs& shape, int keyMode)
{
    auto out = patch;
    // A malformed preset must not be indexed past its values.
    fm::normalize (out);

    const auto& ix = fm::idx();
    auto& v = out.values;
    applyKeyMode (v, ix, std::clamp (keyMode, kKeyModeMono, kKeyModePoly));

    const double attack = timeScale (knob (shape[0]));
    const double decay = timeScale (knob (shape[1]));
    const double sustain = knob (shape[2]);
    const double release = timeScale (knob (shape[3]));
    const bool morph = v[ix.routingMorphOn] != 0.0;

    for (size_t k = 0; k < 4; ++k)
    {
        const double a = v[ix.routingAMix[k]];
        const double b = morph ? v[ix.routingBMix[k]] : 0.0;
        if (std::max (a, b) <= 0.0)
            continue;

        const auto env = static_cast<size_t> (ix.op[k] + fm::OpField::env);
        v[env + fm::EnvField::l0] = 0.0;
        v[env + fm::EnvField::l3] = 0.0;
        v[env + fm::EnvField::releaseCurve] = std::max (v[env + fm::EnvField::releaseCurve], kMinReleaseCurve);

        // The knobs act on the sound heard in routing A; a morph-only operator keeps its times.
        if (a > kShapedLevel)
        {
            v[env + fm::EnvField::attack] *= attack;
            v[env + fm::EnvField::decay] *= decay;
            v[env + fm::EnvField::sustain] = shapedSustain (v[env + fm::EnvField::sustain], sustain);
            v[env + fm::EnvField::release] *= release;
        }
    }

    fm::normalize (out);
    return out;
}

} // namespace nyvel::veltrin
