/*
 * Finishes a lane group's rendered chunk in place: an optional tanh drive, then a per-sample
 * state-variable filter, the voice amplitude ramp, panning and peak tracking, and finally writes
 * the stepped voice state back. finishLaneGroup gathers each voice's fields into lanes, runs the
 * drive over the whole chunk first and then the per-sample loop, and scatters the filter,
 * amplitude and peak back to the used voices. It takes the filter type from voice 0 for every
 * lane, so finishesInLanes has to confirm that all voices share that type before this path is
 * chosen. addLaneToMix then adds one lane's finished samples into float output buffers.
 */
#include "fm/LaneGroup.h"

#include "fm/DriveTanh.h"
#include "fm/LaneVectors.h"

namespace nyvel::fm
{
namespace
{
using namespace lanes;

// One trapezoidal state-variable filter step in every lane, as Voice's: a holds a1, a2, a3.
[[gnu::target ("avx2"), gnu::always_inline]] inline void svf (const Lanes& x, const std::array<Lanes, 3>& a, Lanes& s1, Lanes& s2,
                                                              Lanes& band, Lanes& low) noexcept
{
    // The states act as trapezoidal integrators: each output is read from the old state, and the
    // new state is twice the output minus the old state.
    const Lanes w = x - s2;
    band = a[0] * s1 + a[1] * w;
    low = s2 + a[1] * s1 + a[2] * w;
    s1 = 2.0 * band - s1;
    s2 = 2.0 * low - s2;
}

// The voices' filters: coefficients, ramps and states, lane by lane.
struct FilterLanes
{
    const GroupLanes& lanes;
    int type;
    // g and k ramp by gStep and kStep at each sample; coeffG and coeffK hold the values the
    // coefficients were last computed from, so step recomputes only the lanes that differ.
    Lanes g, k, gStep, kStep, coeffG, coeffK;
    std::array<Lanes, 3> first, second;   // a1, a2, a3 of each stage
    // Channel ch uses entries 2 * ch and 2 * ch + 1 of each stage.
    std::array<std::array<Lanes, 4>, 2> state; // per stage: s1, s2 left, then s1, s2 right

    // filterCoeffs holds six values per voice: the first stage in 0 to 2 and the second in 3 to 5.
    [[gnu::target ("avx2"), gnu::always_inline]] void gatherState() noexcept
    {
        lanes.gatherVoice (&Voice::g, g);
        lanes.gatherVoice (&Voice::k, k);
        lanes.gatherVoice (&Voice::gStep, gStep);
        lanes.gatherVoice (&Voice::kStep, kStep);
        lanes.gatherVoice (&Voice::coeffG, coeffG);
        lanes.gatherVoice (&Voice::coeffK, coeffK);
        for (std::size_t i = 0; i < 3; ++i)
        {
            lanes.gatherElement (&Voice::filterCoeffs, i, first[i]);
            lanes.gatherElement (&Voice::filterCoeffs, i + 3, second[i]);
        }
        for (std::size_t i = 0; i < 4; ++i)
        {
            state[0][i] = Lanes { stateValue (0, 0, i), stateValue (1, 0, i), stateValue (2, 0, i), stateValue (3, 0, i) };
            state[1][i] = Lanes { stateValue (0, 1, i), stateValue (1, 1, i), stateValue (2, 1, i), stateValue (3, 1, i) };
        }
    }

    [[gnu::target ("avx2"), gnu::always_inline]] double stateValue (int l, std::size_t stage, std::size_t i) const noexcept
    {
        // Unused lanes start from zero state rather than from any voice's state.
        return lanes.used (l) ? lanes.voice (l).filterState[stage][i] : 0.0;
    }

    // Only lanes below the group's count are written back, so unused lanes never touch a voice.
    [[gnu::target ("avx2"), gnu::always_inline]] void scatterState() const noexcept
    {
        for (int l = 0; l < lanes.group.count; ++l)
        {
            Voice& v = lanes.voice (l);
            v.g = g[l];
            v.k = k[l];
            v.coeffG = coeffG[l];
            v.coeffK = coeffK[l];
            for (std::size_t i = 0; i < 3; ++i)
            {
                v.filterCoeffs[i] = first[i][l];
                v.filterCoeffs[i + 3] = second[i][l];
            }
            for (std::size_t s = 0; s < 2; ++s)
                for (std::size_t i = 0; i < 4; ++i)
                    v.filterState[s][i] = state[s][i][l];
        }
    }

    // Voice::updateFilterCoeffs in the lanes whose g or k moved.
    [[gnu::target ("avx2"), gnu::always_inline]] void step() noexcept
    {
        g += gStep;
        k += kStep;
        const LaneMask moved = (g != coeffG) | (k != coeffK);
        // When no lane moved, the coefficients from the last change stay valid.
        if (! anyLane (moved))
            return;
        // The mask blends: lanes whose g and k did not move keep their old coefficients.
        coeffG = moved ? g : coeffG;
        coeffK = moved ? k : coeffK;
        // For example, with g = 1 and k = 2, a1 = 1 / (1 + 1 * 3) = 0.25, so a2 = 0.25 and a3 =
        // 0.25.
        const Lanes a1 = 1.0 / (1.0 + g * (g + k));
        const Lanes a2 = g * a1;
        first[0] = moved ? a1 : first[0];
        first[1] = moved ? a2 : first[1];
        first[2] = moved ? g * a2 : first[2];
        // Only the cascaded low-pass reads the second stage, so the other types leave it as
        // gathered.
        if (type == LowPass24)
        {
            // The second stage resonates less (k2 = 1 + k/2), so the cascade keeps one peak.
            const Lanes b1 = 1.0 / (1.0 + g * (g + 1.0 + k / 2.0));
            const Lanes b2 = g * b1;
            second[0] = moved ? b1 : second[0];
            second[1] = moved ? b2 : second[1];
            second[2] = moved ? g * b2 : second[2];
        }
    }

    // One channel's sample through the filter; ch 0 is left, 1 right.
    [[gnu::target ("avx2"), gnu::always_inline]] void filter (Lanes& x, std::size_t ch) noexcept
    {
        Lanes band, low;
        // The input is kept because x is overwritten and the high-pass and notch outputs still
        // need it.
        const Lanes in = x;
        svf (in, first, state[0][2 * ch], state[0][2 * ch + 1], band, low);
        switch (type)
        {
            case LowPass12:  x = low; break;
            case BandPass:   x = band; break;
            case HighPass12: x = in - k * band - low; break;
            case Notch:      x = in - k * band; break;
            // Any type not listed above runs the first stage's low-pass through the second stage;
            // the second band output goes unused.
            default:
            {
                Lanes band2;
                svf (low, second, state[1][2 * ch], state[1][2 * ch + 1], band2, x);
                break;
            }
        }
    }
};

} // namespace

// Returns true only when every voice has voice 0's filter type; with a count of 0 or 1 the loop
// never runs, so the result is true.
bool finishesInLanes (const LaneGroup& group) noexcept
{
    for (int l = 1; l < group.count; ++l)
        if (group.voices[static_cast<std::size_t> (l)]->filterType != group.voices[0]->filterType)
            return false;
    return true;
}

// "fma" stays out of the target on purpose: fused multiply-adds would round differently from
// the voices' own finish.
[[gnu::target ("avx2")]] void finishLaneGroup (LaneGroup& group, int n) noexcept
{
    const GroupLanes lanes (group);
    // One type serves all lanes, which is why finishesInLanes must hold beforehand.
    const int type = lanes.voice (0).filterType;

    Lanes drive, driveGain, driveScale, voiceAmp, voiceAmpStep, panL, panR, peak;
    lanes.gatherVoice (&Voice::drive, drive);
    lanes.gatherVoice (&Voice::driveGain, driveGain);
    lanes.gatherVoice (&Voice::driveScale, driveScale);
    lanes.gatherVoice (&Voice::voiceAmp, voiceAmp);
    lanes.gatherVoice (&Voice::voiceAmpStep, voiceAmpStep);
    lanes.gatherVoice (&Voice::panL, panL);
    lanes.gatherVoice (&Voice::panR, panR);
    lanes.gatherVoice (&Voice::peak, peak);
    // A lane is driven only when its drive is above zero.
    const LaneMask driven = drive > 0.0;
    const bool anyDriven = anyLane (driven);

    // Every vector starts at zero, and the state is gathered only when a filter runs.
    FilterLanes filter { lanes, type, {}, {}, {}, {}, {}, {}, {}, {}, {} };
    if (type != FilterOff)
        filter.gatherState();

    // The drive first, over the whole chunk: no sample waits for another, unlike the filter's.
    if (anyDriven)
    {
        // The tanh is computed in every lane, but only the driven lanes store the shaped sample;
        // the others store their input unchanged.
        for (int j = 0; j < n; ++j)
        {
            const auto ju = static_cast<std::size_t> (j);
            Lanes sampleL, sampleR, shapedL, shapedR;
            load (group.xL[ju].data(), sampleL);
            load (group.xR[ju].data(), sampleR);
            driveTanh<Lanes, LaneMask> (driveGain * sampleL, shapedL);
            driveTanh<Lanes, LaneMask> (driveGain * sampleR, shapedR);
            store (driven ? driveScale * shapedL : sampleL, group.xL[ju].data());
            store (driven ? driveScale * shapedR : sampleR, group.xR[ju].data());
        }
    }

    for (int j = 0; j < n; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        Lanes sampleL, sampleR;
        load (group.xL[ju].data(), sampleL);
        load (group.xR[ju].data(), sampleR);

        if (type != FilterOff)
        {
            // Stepping comes before filtering, so the first sample of the chunk already uses g +
            // gStep.
            filter.step();
            filter.filter (sampleL, 0);
            filter.filter (sampleR, 1);
        }

        // The step is added before use, so the first sample gets voiceAmp + voiceAmpStep.
        voiceAmp += voiceAmpStep;
        const Lanes outL = sampleL * voiceAmp * panL;
        const Lanes outR = sampleR * voiceAmp * panR;
        const Lanes magnitudeL = magnitude (outL);
        const Lanes magnitudeR = magnitude (outR);
        // std::max's choice: a later value only when it is larger.
        peak = peak < magnitudeL ? magnitudeL : peak;
        peak = peak < magnitudeR ? magnitudeR : peak;

        store (outL, group.xL[ju].data());
        store (outR, group.xR[ju].data());
    }

    if (type != FilterOff)
        filter.scatterState();
    for (int l = 0; l < group.count; ++l)
    {
        Voice& v = lanes.voice (l);
        v.voiceAmp = voiceAmp[l];
        v.peak = peak[l];
    }
}

// The lambda widens four floats to doubles, adds lane l's four samples and narrows the result
// again, which is the same rounding as the scalar tail's float-plus-double sum cast back to float.
[[gnu::target ("avx2")]] void addLaneToMix (const LaneGroup& group, int l, float* left, float* right, int n) noexcept
{
    const auto lu = static_cast<std::size_t> (l);
    const auto add = [&] (const auto& x, float* to, int j) __attribute__ ((target ("avx2"), always_inline)) {
        const auto ju = static_cast<std::size_t> (j);
        // Samples j to j + 3 of lane l, taken one per sample row.
        const Lanes samples { x[ju][lu], x[ju + 1][lu], x[ju + 2][lu], x[ju + 3][lu] };
        const Lanes sums = (Lanes) _mm256_cvtps_pd (_mm_loadu_ps (to + j)) + samples;
        _mm_storeu_ps (to + j, _mm256_cvtpd_ps ((__m256d) sums));
    };
    int j = 0;
    // Whole groups of four go through the lambda and the rest go one by one; for example, n = 10
    // runs the lambda at j = 0 and 4 and the tail at j = 8 and 9.
    for (; j + 4 <= n; j += 4)
    {
        add (group.xL, left, j);
        add (group.xR, right, j);
    }
    for (; j < n; ++j)
    {
        const auto ju = static_cast<std::size_t> (j);
        left[j] = static_cast<float> (left[j] + group.xL[ju][lu]);
        right[j] = static_cast<float> (right[j] + group.xR[ju][lu]);
    }
}

} // namespace nyvel::fm
