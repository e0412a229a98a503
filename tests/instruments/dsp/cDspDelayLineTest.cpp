#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "instruments/dsp/cDspAllPassFilter.h"
#include "instruments/dsp/cDspDelayLine.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspLpfCombFilter.h"
#include "instruments/dsp/cDspModDelayLineIntp.h"
#include "instruments/dsp/cDspModDelayLineSimple.h"
#include "support/AudioMeasure.h"

// The per-sample steps run on the audio thread and must never throw.
static_assert(noexcept(std::declval<cDspDelayLine&>().write(0.0f)));
static_assert(noexcept(std::declval<cDspDelayLine&>().readCubicTime(0.0f)));
static_assert(noexcept(std::declval<cDspDelayLineIntp&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspModDelayLineIntp&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspModDelayLineSimple&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspLpfCombFilter&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspAllPassFilter&>().process(0.0f)));

namespace
{
// Index of the output sample where an impulse written at sample 0 appears.
template <typename Process>
int impulseArrival(Process&& process, int length)
{
    int at = -1;
    for (int i = 0; i < length; ++i)
    {
        const float y = process(i == 0 ? 1.0f : 0.0f);
        if (at < 0 && std::fabs(y) > 0.5f)
            at = i;
    }
    return at;
}

float secondsFor(int samples)
{
    return (static_cast<float>(samples) + 0.25f) / 48000.0f;
}
}

TEST(cDspDelayLine, ReadsSitAtTheirExactDelay)
{
    for (int d : {0, 1, 7, 100, 999})
    {
        cDspDelayLine line;
        line.setMaxDelaySamples(1024);
        // Linear read: D samples after the write; cubic read: one more.
        EXPECT_EQ(impulseArrival([&](float x) { line.write(x); return line.readLinear(static_cast<float>(d)); }, 2000), d) << d;
        line.clear();
        EXPECT_EQ(impulseArrival([&](float x) { line.write(x); return line.readCubic(static_cast<float>(d)); }, 2000), d + 1) << d;
        line.clear();
        EXPECT_EQ(impulseArrival([&](float x) { line.write(x); return line.readCubicTime(d / 48000.0f + 1e-6f); }, 2000), d + 1) << d;
    }

    cDspDelayLine ramp;
    for (int i = 1; i <= 4; ++i)
        ramp.write(static_cast<float>(i));
    EXPECT_EQ(ramp.readCubic(0.0f), 3.0f);
    EXPECT_EQ(ramp.readLinear(0.0f), 4.0f);
}

TEST(cDspDelayLine, FractionalReadsInterpolate)
{
    // A ramp is reproduced exactly by both interpolations.
    cDspDelayLine line;
    line.setMaxDelaySamples(64);
    for (int i = 0; i < 40; ++i)
        line.write(static_cast<float>(i));
    EXPECT_FLOAT_EQ(line.readLinear(10.25f), 39.0f - 10.25f);
    EXPECT_FLOAT_EQ(line.readCubic(10.25f), 39.0f - 11.25f);
    EXPECT_FLOAT_EQ(line.readCubic(3.5f), 39.0f - 4.5f);

    // A 1 kHz sine delayed by a fraction of a sample keeps its shape (Catmull-Rom error).
    const double w = 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
    double worst = 0.0;
    cDspDelayLine sine;
    sine.setMaxDelaySamples(256);
    for (int i = 0; i < 2000; ++i)
    {
        sine.write(static_cast<float>(std::sin(w * i)));
        if (i > 200)
        {
            const float y = sine.readCubic(20.375f);
            worst = std::max(worst, std::fabs(y - std::sin(w * (i - 21.375))));
        }
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(cDspDelayLine, SizesAndLengthsAreClamped)
{
    cDspDelayLine line;
    EXPECT_EQ(line.getSize(), 16);
    line.setMaxDelaySamples(0);
    EXPECT_EQ(line.getSize(), 1);
    line.setMaxDelaySamples(500000);
    EXPECT_EQ(line.getSize(), 480000);
    line.setMaxDelayTime(-1.0f);
    EXPECT_EQ(line.getSize(), 1);
    line.setMaxDelaySamples(100);
    line.setDelaySamples(0);
    EXPECT_EQ(line.getDelaySamples(), 1);
    line.setDelaySamples(1000);
    EXPECT_EQ(line.getDelaySamples(), 100);
    EXPECT_FLOAT_EQ(line.getDelayTime(), 100.0f / 48000.0f);
    line.allocate(0);
    EXPECT_EQ(line.getSize(), 1);
    line.write(1.0f);
    EXPECT_EQ(line.readCubic(1e9f), 1.0f);
    EXPECT_EQ(line.readLinear(-5.0f), 1.0f);
    EXPECT_EQ(line.readCubic(std::nanf("")), 1.0f);
}

TEST(cDspDelayLineIntp, DelayChangesCrossfadeAndQueue)
{
    cDspDelayLineIntp line;
    line.setMaxDelayTime(0.1f);
    line.setDelayTime(secondsFor(10));
    line.clear();
    // Input is a ramp, so the output tells which tap is read: y = n - (delay - 1).
    int n = 0;
    auto step = [&]() { return line.process(static_cast<float>(n++)); };
    for (int i = 0; i < 100; ++i)
        step();
    const float before = step();
    EXPECT_EQ(before, static_cast<float>(n - 1 - 9));

    line.setDelayTime(secondsFor(50));
    float prev = step();
    float worstJump = 0.0f;
    // Two more requests while the crossfade runs: only the last one counts.
    for (int i = 0; i < 2000; ++i)
    {
        const float y = step();
        worstJump = std::max(worstJump, std::fabs(y - prev));
        prev = y;
    }
    line.setDelayTime(secondsFor(30));
    line.setDelayTime(secondsFor(70));
    EXPECT_EQ(line.getState(), 2);
    for (int i = 0; i < 48000; ++i)
    {
        const float y = step();
        worstJump = std::max(worstJump, std::fabs(y - prev));
        prev = y;
    }
    EXPECT_EQ(line.getState(), 0);
    const float after = step();
    EXPECT_EQ(after, static_cast<float>(n - 1 - 69));
    // The ramp rises by 1 per sample; a crossfade only bends that, never jumps.
    EXPECT_LT(worstJump, 1.1f);
    EXPECT_EQ(line.getDelaySamples(), 70);
}

TEST(cDspDelayLineIntp, ClearAfterSwitchingFadesTheNextChangeInFull)
{
    cDspDelayLineIntp line;
    line.setMaxDelayTime(0.1f);
    line.setDelayTime(secondsFor(10));
    line.clear();
    line.setDelayTime(secondsFor(20));
    for (int i = 0; i < 48000; ++i)
        line.process(0.0f);
    ASSERT_EQ(line.getState(), 1);
    line.clear();
    line.setDelayTime(secondsFor(40));
    int n = 0;
    for (int i = 0; i < 100; ++i)
        line.process(static_cast<float>(n++));
    // Still crossfading, not switched at once.
    EXPECT_EQ(line.getState(), 2);
}

TEST(cDspModDelayLineIntp, DelaysWetSignalAndGlidesLevels)
{
    cDspModDelayLineIntp mod;
    mod.setMaxDelayTime(0.05f);
    mod.setDelayTime(100.0f / 48000.0f);
    mod.setDryLevel(0.0f);
    mod.setWetLevel(1.0f);
    mod.setFeedback(0.0f);
    mod.clear();
    // The wet level glides up from 0 after the first clear.
    float first = mod.process(1.0f);
    EXPECT_EQ(first, 0.0f);
    for (int i = 0; i < 48000; ++i)
        mod.process(0.0f);
    // Cubic read D + 2 writes back, taken before this sample's write.
    EXPECT_EQ(impulseArrival([&](float x) { return mod.process(x); }, 400), 102);

    // Feedback repeats the impulse at the same spacing.
    mod.setFeedback(0.5f);
    for (int i = 0; i < 48000; ++i)
        mod.process(0.0f);
    std::vector<float> out(400);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = mod.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_NEAR(out[102], 1.0f, 1e-4f);
    EXPECT_NEAR(out[204], 0.5f, 1e-4f);
    EXPECT_NEAR(out[306], 0.25f, 1e-4f);
}

TEST(cDspModDelayLineIntp, ModulationBendsPitch)
{
    // A unipolar sine LFO sweeping the delay makes a steady tone wobble in pitch.
    cDspModDelayLineIntp mod;
    mod.setMaxDelayTime(0.05f);
    mod.setDelayTime(0.005f);
    mod.setDepth(0.004f);
    mod.setLfoType(3);
    mod.setLfoRate(2.0f);
    mod.setWetLevel(1.0f);
    mod.clear();
    const double w = 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
    std::vector<float> out(48000);
    for (int i = 0; i < 96000; ++i)
    {
        const float y = mod.process(static_cast<float>(std::sin(w * i)));
        if (i >= 48000)
            out[static_cast<size_t>(i - 48000)] = y;
    }
    // Frequency over short windows swings around 1 kHz by about 2 pi f_lfo depth x 1 kHz.
    double lo = 1e9, hi = 0.0;
    for (size_t at = 0; at + 1200 <= out.size(); at += 1200)
    {
        const double f = audio::zeroCrossingFrequency(out.data() + at, 1200, 48000.0);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_LT(lo, 980.0);
    EXPECT_GT(hi, 1020.0);
    EXPECT_NEAR(audio::rms(out), std::sqrt(0.5), 0.02);
}

TEST(cDspModDelayLineSimple, DepthZeroPassesInputAndRingStaysBounded)
{
    cDspModDelayLineSimple simple;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = static_cast<float>(i % 17) - 8.0f;
        ASSERT_EQ(simple.process(x), x);
    }
    // A depth past the ring is held inside it, also with the bipolar noise shape.
    simple.setDepth(1.0f);
    simple.setLfoType(6);
    simple.getLfo().reset();
    simple.clear();
    float worst = 0.0f;
    for (int i = 0; i < 5000; ++i)
        worst = std::max(worst, std::fabs(simple.process(1.0f)));
    EXPECT_LE(worst, 1.0f);
}

TEST(cDspLpfCombFilter, RecirculatesAtItsLength)
{
    cDspLpfCombFilter comb;
    comb.setMaxDelaySamples(1000);
    comb.setDelaySamples(100);
    comb.setFeedback(0.5f);
    comb.setDamping(0.0f);
    comb.clear();
    std::vector<float> out(400);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = comb.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(out[100], 1.0f);
    EXPECT_EQ(out[200], 0.5f);
    EXPECT_EQ(out[300], 0.25f);
    EXPECT_NEAR(audio::rms(out), std::sqrt((1.0 + 0.25 + 0.0625) / 400.0), 1e-6);

    // Damping low-passes the loop: repeats lose their edges.
    cDspLpfCombFilter damped = comb;
    damped.setDamping(0.5f);
    damped.clear();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = damped.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(out[100], 1.0f);
    EXPECT_EQ(out[200], 0.25f);
    EXPECT_EQ(out[201], 0.125f);

    // Shrinking the buffer below the length keeps every write inside it.
    comb.setMaxDelaySamples(10);
    EXPECT_EQ(comb.getDelaySamples(), 10);
    comb.setDelaySamples(0);
    EXPECT_EQ(comb.getDelaySamples(), 1);
    for (int i = 0; i < 100; ++i)
        comb.process(1.0f);
}

TEST(cDspAllPassFilter, ImpulseResponse)
{
    cDspAllPassFilter ap;
    ap.setMaxDelaySamples(500);
    ap.setDelaySamples(50);
    ap.setGain(0.5f);
    ap.clear();
    std::vector<float> out(200);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ap.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[50], 1.0f);
    EXPECT_EQ(out[100], 0.5f);
    EXPECT_EQ(out[150], 0.25f);
    EXPECT_EQ(out[1], 0.0f);
}
