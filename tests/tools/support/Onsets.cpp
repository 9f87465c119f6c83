/*
 * Detects and compares note onsets in rendered audio. detectOnsets reduces the signal to one
 * absolute peak per 16-sample hop and flags hops that jump well above the recent past. It then
 * walks forward from one hop earlier to the first sample of the attack. compareOnsets matches the
 * found positions against expected ones, in order, within a tolerance window.
 */
#include "support/Onsets.h"

#include <algorithm>
#include <cmath>

namespace nyvel::test
{

std::vector<std::int64_t> detectOnsets (std::span<const float> signal, int sampleRate, float floor)
{
    constexpr std::size_t kHop = 16;
    // The count is rounded up, so a trailing partial hop still gets a slot.
    std::vector<float> envelope ((signal.size() + kHop - 1) / kHop, 0.0f);
    for (std::size_t i = 0; i < signal.size(); ++i)
        envelope[i / kHop] = std::max (envelope[i / kHop], std::fabs (signal[i]));

    // Gives the number of hops in 20 ms, at least 2. At 48000 Hz that is 48000 / 50 / 16 = 60
    // hops.
    const auto lookBack = std::max<std::size_t> (2, (std::size_t) sampleRate / 50 / kHop);
    // 40 ms in samples, 1920 at 48000 Hz, measured from the previous onset's refined start sample.
    const auto refractory = (std::int64_t) sampleRate / 25;
    std::vector<std::int64_t> onsets;

    for (std::size_t hop = 0; hop < envelope.size(); ++hop)
    {
        // The level before the jump skips the hop just before it, which may hold the attack's start.
        float before = 0.0f;
        // Scans hops hop-lookBack-1 through hop-2, clamped at 0. For hop 0 or 1 the loop is empty
        // and before stays 0.
        for (std::size_t k = hop > lookBack + 1 ? hop - lookBack - 1 : 0; k + 1 < hop; ++k)
            before = std::max (before, envelope[k]);
        if (envelope[hop] < floor || envelope[hop] < 4.0f * before)
            continue;
        if (! onsets.empty() && (std::int64_t) (hop * kHop) - onsets.back() < refractory)
            continue;

        // The threshold is twice the earlier level but never below a tenth of floor, so a note
        // after silence still needs a real rise.
        const auto threshold = std::max (2.0f * before, floor * 0.1f);
        // Starting one hop early catches an attack that began in the preceding hop.
        auto start = hop > 0 ? (hop - 1) * kHop : 0;
        while (start < signal.size() && std::fabs (signal[start]) <= threshold)
            ++start;
        onsets.push_back ((std::int64_t) start);
    }
    return onsets;
}

std::string compareOnsets (const std::vector<std::int64_t>& found, const std::vector<std::int64_t>& expected,
                           std::int64_t early, std::int64_t late)
{
    const auto list = [] (const std::vector<std::int64_t>& values)
    {
        std::string text;
        for (auto v : values)
            text.append (text.empty() ? "" : " ").append (std::to_string (v));
        return text;
    };
    const auto describe = [&] (const std::string& what)
    { return what + " (expected " + list (expected) + "; found " + list (found) + ")"; };

    if (found.size() != expected.size())
        return describe (std::to_string (found.size()) + " onsets where " + std::to_string (expected.size()) + " were expected");
    // found[i] must lie within [expected[i] - early, expected[i] + late].
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (found[i] < expected[i] - early || found[i] > expected[i] + late)
            return describe ("onset " + std::to_string (i + 1) + " at sample " + std::to_string (found[i]) + ", expected "
                             + std::to_string (expected[i]) + " (-" + std::to_string (early) + "/+" + std::to_string (late) + ")");
    return {};
}

} // namespace nyvel::test
