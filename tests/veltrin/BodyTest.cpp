/*
 * Measures a prepared Body's gain with sine tones and checks it against an independent cookbook
 * design. The design is a high-pass, a +4 dB peak and a tone low-pass, whose cut-off follows the
 * tone and is held to 0.45 × rate. Each measurement lets the filter settle for half a second and
 * then correlates one second of output against the test frequency. Further tests cover the 20 ms
 * tone glide and when it starts, sameness of output across block sizes, reset by prepare, recovery
 * from extreme samples, nonsense sample rates and tones, and processing without allocation.
 */
#include "veltrin/Body.h"

#include "support/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

namespace nyvel::veltrin
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Audio-EQ-cookbook sections written out independently of the body, as raw b0 … a2.
struct Raw
{
    double b0, b1, b2, a0, a1, a2;
};

Raw cookbookHighPass (double hz, double q, double rate)
{
    // The angular frequency is w = 2π·hz/rate, and alpha = sin w / 2Q sets the bandwidth. The
    // coefficients are left unnormalised, so a0 stays in the ratio.
    const double w = kTwoPi * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    return { (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
}

Raw cookbookPeak (double hz, double q, double gainDb, double rate)
{
    const double w = kTwoPi * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    // A = 10^(dB/40), so the peak's gain at its centre is A² = 10^(dB/20). For +4 dB that is about
    // 1.585.
    const double a = std::pow (10.0, gainDb / 40.0);
    return { 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a };
}

Raw cookbookLowPass (double hz, double q, double rate)
{
    const double w = kTwoPi * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    return { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
}

double magnitude (const Raw& s, double hz, double rate)
{
    // z1 stands for z⁻¹ evaluated on the unit circle, e^(−jw), so the ratio is the section's
    // complex response at hz.
    const std::complex<double> z1 = std::polar (1.0, -kTwoPi * hz / rate);
    return std::abs ((s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (s.a0 + s.a1 * z1 + s.a2 * z1 * z1));
}

double toneCutoff (double tone, double rate)
{
    // Tone 0.45 gives 12763 Hz and tone 0 gives 12763·2^−2.25 ≈ 2683 Hz. Tone 1 gives about 85.8
    // kHz, which the limit holds to 21600 Hz at 48 kHz.
    return std::min (0.45 * rate, 12763.0 * std::pow (2.0, (tone - 0.45) * 5.0));
}

// The designed gain of the whole body in dB: high-pass 269 Hz Q 0.43, +4 dB at 670 Hz Q 1.22,
// tone low-pass Q 0.57.
double designDb (double tone, double hz, double rate)
{
    // The three sections are cascaded, so their magnitudes multiply before the conversion to dB.
    return 20.0 * std::log10 (magnitude (cookbookHighPass (269.0, 0.43, rate), hz, rate)
                              * magnitude (cookbookPeak (670.0, 1.22, 4.0, rate), hz, rate)
                              * magnitude (cookbookLowPass (toneCutoff (tone, rate), 0.57, rate), hz, rate));
}

std::vector<float> sine (double hz, double rate, size_t count, double amplitude = 0.5)
{
    std::vector<float> x (count);
    for (size_t n = 0; n < count; ++n)
        x[n] = (float) (amplitude * std::sin (kTwoPi * hz * (double) n / rate));
    return x;
}

// Amplitude of the `hz` component of x[start … start + count) by correlation; exact when the
// window holds whole cycles.
double amplitudeAt (const std::vector<float>& x, size_t start, size_t count, double hz, double rate)
{
    double s = 0.0, c = 0.0;
    for (size_t n = start; n < start + count; ++n)
    {
        s += x[n] * std::sin (kTwoPi * hz * (double) n / rate);
        c += x[n] * std::cos (kTwoPi * hz * (double) n / rate);
    }
    // For x = A·sin over whole cycles, the sin sum is A·count/2 and the cos sum is 0, so the
    // result is A. An input that is phase-shifted moves part of the amplitude into c, and hypot
    // still recovers A.
    return 2.0 * std::hypot (s, c) / (double) count;
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

void run (Body& body, std::vector<float>& left, std::vector<float>& right, size_t block = 256)
{
    for (size_t at = 0; at < left.size(); at += block)
    {
        // The last block is shorter when the length is not a multiple of block.
        const int n = (int) std::min (block, left.size() - at);
        body.process (left.data() + at, right.data() + at, n);
    }
}

// Steady-state gain of a prepared body at `hz` in dB, measured on both channels over one second.
std::pair<double, double> measuredDb (Body& body, double hz, double rate)
{
    // At 48 kHz, settle is 24000 samples and the window is 48000. A one-second window holds whole
    // cycles for any whole-number frequency.
    const size_t settle = (size_t) (rate / 2), window = (size_t) rate;
    auto left = sine (hz, rate, settle + window);
    auto right = left;
    run (body, left, right);
    // Dividing by 0.5, the amplitude that sine was given, turns the output amplitude into a gain.
    return { db (amplitudeAt (left, settle, window, hz, rate) / 0.5),
             db (amplitudeAt (right, settle, window, hz, rate) / 0.5) };
}

TEST (BodyTest, ReferenceSectionsHaveTheirTextbookCornerGains)
{
    // Guards the reference below: at its own frequency a cookbook high-pass or low-pass passes Q
    // and a peaking section its full gain.
    EXPECT_NEAR (magnitude (cookbookHighPass (269.0, 0.43, 48000.0), 269.0, 48000.0), 0.43, 1e-9);
    // At its centre frequency the peaking section gives its full gain. The dB value tests the peak
    // formula and the magnitude evaluation together.
    EXPECT_NEAR (db (magnitude (cookbookPeak (670.0, 1.22, 4.0, 48000.0), 670.0, 48000.0)), 4.0, 1e-9);
    EXPECT_NEAR (magnitude (cookbookLowPass (5000.0, 0.57, 48000.0), 5000.0, 48000.0), 0.57, 1e-9);
}

struct ResponseCase
{
    double rate;
    double tone;
};

// GoogleTest calls this to name each parameter in test names and failure messages.
void PrintTo (const ResponseCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, tone " << c.tone;
}

class BodyResponse : public testing::TestWithParam<ResponseCase>
{
};

TEST_P (BodyResponse, MeasuredGainMatchesTheCookbookDesign)
{
    const auto [rate, tone] = GetParam();
    // The frequencies include each corner of the design: 269, 670, 2683, 12763 and 21600 Hz.
    for (double hz : { 40.0, 150.0, 269.0, 670.0, 1500.0, 2683.0, 6000.0, 9000.0, 12763.0, 18000.0, 21600.0 })
    {
        // Frequencies at or above 0.45 × rate are skipped, leaving out those near Nyquist.
        if (hz >= 0.45 * rate)
            continue;
        // A new body for each frequency keeps any earlier tone's state out of the measurement.
        Body body;
        body.prepare (rate);
        body.setTone (tone);
        const auto [left, right] = measuredDb (body, hz, rate);
        const double expected = designDb (tone, hz, rate);
        EXPECT_NEAR (left, expected, 0.01) << hz << " Hz";
        EXPECT_NEAR (right, expected, 0.01) << hz << " Hz";
    }
}

// The default tone, the darkest (2683 Hz) and the brightest, whose cut-off the 0.45 × rate limit
// holds at 21600 Hz at 48 kHz and at 9922.5 Hz at 22.05 kHz.
INSTANTIATE_TEST_SUITE_P (RatesAndTones, BodyResponse,
                          testing::Values (ResponseCase { 48000.0, 0.45 }, ResponseCase { 48000.0, 0.0 },
                                           ResponseCase { 48000.0, 1.0 }, ResponseCase { 44100.0, 0.45 },
                                           ResponseCase { 22050.0, 0.45 }, ResponseCase { 22050.0, 1.0 },
                                           ResponseCase { 96000.0, 0.7 }, ResponseCase { 192000.0, 1.0 }));

TEST (BodyTest, BrightestToneAt48kHzIsLimitedTo21600Hz)
{
    // Unlimited, the cut-off would be 85.8 kHz: far beyond Nyquist, where the design breaks down.
    Body body;
    body.prepare (48000.0);
    body.setTone (1.0);
    const double at21600 = measuredDb (body, 21600.0, 48000.0).first;
    EXPECT_NEAR (at21600, designDb (1.0, 21600.0, 48000.0), 0.01);
    // The 0.3 dB margin allows for the high-pass and the peak, which still shape the gain a little
    // at 5000 Hz.
    EXPECT_NEAR (at21600 - designDb (1.0, 5000.0, 48000.0), db (0.57), 0.3); // -4.9 dB at the corner
}

// 10 kHz on 1 ms windows (ten whole cycles each at 48 kHz).
class BodyGlide : public testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    static constexpr double kHz = 10000.0;
    // 48 samples is 1 ms. At 10 kHz the gain changes a great deal as the tone's cut-off moves,
    // which makes the glide easy to see.
    static constexpr size_t kWindow = 48;

    Body body;

    void SetUp() override
    {
        body.prepare (kRate);
        body.setTone (0.45);
    }

    // Gain in dB over consecutive 1 ms windows after the filter has settled for 50 ms.
    std::vector<double> windowsAfter (double newTone, bool settleFirst = true)
    {
        // 2400 samples is 50 ms at 48 kHz. After the change, 300 windows cover 300 ms, about
        // fifteen time constants.
        const size_t settle = settleFirst ? 2400 : 0;
        auto left = sine (kHz, kRate, settle + 300 * kWindow);
        auto right = left;
        if (settleFirst)
            body.process (left.data(), right.data(), (int) settle);
        // The new tone is set between the two process calls, so the glide starts at the first
        // sample of the second call.
        body.setTone (newTone);
        body.process (left.data() + settle, right.data() + settle, (int) (left.size() - settle));
        std::vector<double> gains;
        for (size_t at = settle; at + kWindow <= left.size(); at += kWindow)
            gains.push_back (db (amplitudeAt (left, at, kWindow, kHz, kRate) / 0.5));
        return gains;
    }
};

TEST_F (BodyGlide, ToneGlidesWithA20MillisecondTimeConstant)
{
    const auto gains = windowsAfter (0.0);
    EXPECT_NEAR (gains.front(), designDb (0.45, kHz, kRate), 0.5); // no jump
    // The gain may only fall as the glide proceeds. The allowance of 1e-3 dB absorbs measurement
    // noise.
    for (size_t w = 1; w < gains.size(); ++w)
        EXPECT_LE (gains[w], gains[w - 1] + 1e-3) << "window " << w;
    // After one time constant the tone has travelled 1 - 1/e of the way.
    EXPECT_NEAR (gains[20], designDb (0.45 / std::exp (1.0), kHz, kRate), 0.4);
    EXPECT_NEAR (gains.back(), designDb (0.0, kHz, kRate), 0.01);
}

TEST_F (BodyGlide, FirstToneAfterPrepareIsTakenAtOnce)
{
    // Calling prepare again makes the next tone apply at once instead of gliding. Window 0 is
    // skipped because the filter starts from rest there.
    body.prepare (kRate);
    const auto gains = windowsAfter (0.0, false);
    EXPECT_NEAR (gains[1], designDb (0.0, kHz, kRate), 0.05);
}

TEST_F (BodyGlide, EmptyBlockEndsTheFreshStart)
{
    body.prepare (kRate);
    float l = 0.0f, r = 0.0f;
    // A call with zero samples still counts as the first block. The later tone therefore glides,
    // and 1 to 2 ms in the gain is still more than 5 dB above the darkest setting.
    body.process (&l, &r, 0);
    const auto gains = windowsAfter (0.0, false);
    EXPECT_GT (gains[1], designDb (0.0, kHz, kRate) + 5.0);
}

TEST (BodyTest, BlockSizeDoesNotChangeTheOutput)
{
    std::vector<float> noise (20000);
    uint32_t state = 22222;
    for (auto& x : noise)
    {
        // A 32-bit linear congruential generator that wraps mod 2³². Dividing by 2³² and
        // subtracting 0.5 gives noise in [−0.5, 0.5) that is the same on every run.
        state = state * 1664525u + 1013904223u;
        x = (float) ((double) state / 4294967296.0 - 0.5);
    }
    auto render = [&] (size_t block)
    {
        Body body;
        body.prepare (44100.0);
        body.setTone (0.8);
        float l = 0.0f, r = 0.0f;
        // One sample ends the fresh start, so setTone (0.1) glides across every block boundary of
        // the render.
        body.process (&l, &r, 1);
        body.setTone (0.1); // glides through the whole render
        auto left = noise, right = noise;
        // Reversing the right channel makes the channels differ, so mixing them up would change
        // the output.
        std::reverse (right.begin(), right.end());
        run (body, left, right, block);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    const auto reference = render (1);
    // EXPECT_EQ compares each float exactly, so splitting the input into blocks of 1, 64, 4096 or
    // 20000 samples must not change any sample.
    EXPECT_EQ (render (64), reference);
    EXPECT_EQ (render (4096), reference);
    EXPECT_EQ (render (20000), reference);
}

TEST (BodyTest, PrepareForgetsEverythingBefore)
{
    auto render = [] (Body& body)
    {
        auto left = sine (333.0, 48000.0, 4800), right = sine (1234.0, 48000.0, 4800);
        run (body, left, right);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    Body used;
    used.prepare (96000.0);
    used.setTone (0.0);
    auto scratch = sine (50.0, 96000.0, 5000, 0.9);
    auto scratch2 = scratch;
    used.process (scratch.data(), scratch2.data(), (int) scratch.size());
    used.setTone (0.45);
    // The used body ran at 96 kHz with tone 0 and was left with tone 0.45 set. After prepare its
    // output must match a fresh body's, with no memory of that earlier run.
    used.prepare (48000.0);

    Body fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (render (used), render (fresh));
}

TEST (BodyTest, ExtremeInputsGiveFiniteOutputAndLeaveNoTrace)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> bursts {
        { kNaN, kNaN, kNaN },
        { kInf, -kInf, kInf },
        { kMax, -kMax, kMax, -kMax, kMax },
        { 1e30f, 1e30f, 1e30f, 1e30f },
        { std::numeric_limits<float>::denorm_min(), -1e-40f },
    };
    for (const auto& burst : bursts)
    {
        Body body;
        body.prepare (48000.0);
        auto left = burst, right = burst;
        std::vector<float> silence (48000, 0.0f), silence2 = silence;
        body.process (left.data(), right.data(), (int) left.size());
        // One second of silence after the burst must stay finite, so filter memory must not carry
        // NaN or infinity forward.
        body.process (silence.data(), silence2.data(), (int) silence.size());
        for (float x : left)
            EXPECT_TRUE (std::isfinite (x));
        // ASSERT stops at the first bad sample instead of reporting up to 48000 failures.
        for (float x : silence)
            ASSERT_TRUE (std::isfinite (x));

        // A second later the body answers like one that never saw the burst.
        Body clean;
        clean.prepare (48000.0);
        // The body is measured as it is, straight after the silence, and not prepared again.
        const auto after = measuredDb (body, 1000.0, 48000.0);
        const auto expected = measuredDb (clean, 1000.0, 48000.0);
        EXPECT_NEAR (after.first, expected.first, 1e-4);
        EXPECT_NEAR (after.second, expected.second, 1e-4);
    }
}

TEST (BodyTest, EverySampleRateGivesABoundedFilterThatBlocksDc)
{
    // The rates include 0, negative values, 1, 1e12, infinity and NaN. The body must still stay
    // bounded and remove DC for each of them.
    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0,
                         768000.0, 8000.0, 4000.0, 1.0, 0.0, -48000.0, 1e12,
                         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        for (double tone : { 0.0, 1.0 })
        {
            Body body;
            body.prepare (rate);
            body.setTone (tone);
            std::vector<float> left (48000, 1.0f), right (48000, -1.0f);
            for (size_t n = 0; n < 4800; n += 2)
                left[n] = right[n] = (n / 2) % 3 == 0 ? 1.0f : -1.0f; // a rough start
            run (body, left, right);
            for (size_t n = 0; n < left.size(); ++n)
            {
                ASSERT_TRUE (std::abs (left[n]) < 4.0f && std::abs (right[n]) < 4.0f)
                    << "rate " << rate << " tone " << tone << " sample " << n;
            }
            // Both channels end as a constant ±1, so the high-pass must bring them below 1e-3 by
            // the last of the 48000 samples.
            EXPECT_LT (std::abs (left.back()), 1e-3f) << "rate " << rate;
            EXPECT_LT (std::abs (right.back()), 1e-3f) << "rate " << rate;
        }
    }
}

TEST (BodyTest, NonsenseTonesAreHeldToTheKnobRange)
{
    const double brightest = designDb (1.0, 12000.0, 48000.0);
    const double darkest = designDb (0.0, 12000.0, 48000.0);
    // Tones above 1 and infinity read as the brightest setting, and tones below 0 and NaN as the
    // darkest.
    for (auto [tone, expected] : { std::pair { 7.0, brightest }, std::pair { std::numeric_limits<double>::infinity(), brightest },
                                   std::pair { -3.0, darkest }, std::pair { std::numeric_limits<double>::quiet_NaN(), darkest } })
    {
        Body body;
        body.prepare (48000.0);
        body.setTone (tone);
        EXPECT_NEAR (measuredDb (body, 12000.0, 48000.0).first, expected, 0.01) << tone;
    }
}

TEST (BodyTest, ProcessingAllocatesNothing)
{
    Body body;
    body.prepare (48000.0);
    auto left = sine (440.0, 48000.0, 4096), right = left;
    // The trap is set up after prepare and after the buffers are filled, so it counts only what
    // setTone and process allocate.
    nyvel::test::AllocationTrap trap;
    body.setTone (0.0);
    body.process (left.data(), right.data(), (int) left.size());
    body.setTone (1.0);
    body.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (trap.allocations(), 0);
}

} // namespace
} // namespace nyvel::veltrin
