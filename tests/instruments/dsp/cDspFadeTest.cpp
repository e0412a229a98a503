#include <gtest/gtest.h>

#include <cmath>

#include "core/runtime/EngineConfig.h"
#include "instruments/dsp/cDspFade.h"

namespace
{
cDspFade rampFromZero(float seconds)
{
    cDspFade fade;
    fade.setTime(seconds);
    fade.setStartValue(0.0f);
    fade.reset();
    fade.setTarget(1.0f);
    return fade;
}
}

TEST(cDspFade, CoefficientFollowsTheSettlingTimeLaw)
{
    ASSERT_EQ(g_engineSampleRate, 48000.0f);
    struct Case
    {
        float seconds;
        double expected;
    };
    // n = seconds x rate; coefficient = 1 / (n / (43.8 / 8.6859) + 1).
    const Case cases[] = {
        {0.012f, 1.0 / (576.0 / (43.8 / 8.6859) + 1.0)},   // master gain
        {0.022f, 1.0 / (1056.0 / (43.8 / 8.6859) + 1.0)},  // effect slot
        {0.2f, 1.0 / (9600.0 / (43.8 / 8.6859) + 1.0)},    // delay crossfade
        {0.0f, 1.0},
        {-0.5f, 1.0},         // a negative time must not wrap into a frozen ramp
        {std::nanf(""), 1.0},
    };
    for (const Case& c : cases)
    {
        cDspFade fade;
        fade.setTime(c.seconds);
        EXPECT_NEAR(fade.getCoefficient(), c.expected, 1e-7) << c.seconds;
        EXPECT_EQ(fade.computeCoefficient(c.seconds), fade.getCoefficient());
    }
    cDspFade master;
    master.setTime(0.012f);
    EXPECT_NEAR(master.getCoefficient(), 0.0086786, 5e-7);

    cDspFade zero;
    zero.setTime(0.0f);
    EXPECT_EQ(zero.getCoefficient(), 1.0f);
}

TEST(cDspFade, RampSettlesByTheRangeInItsTime)
{
    for (float seconds : {0.012f, 0.022f, 0.052f})
    {
        cDspFade fade = rampFromZero(seconds);
        const int n = static_cast<int>(seconds * 48000.0f);
        float value = 0.0f;
        int halfwayAt = -1;
        for (int i = 1; i <= n; ++i)
        {
            value = fade.tick();
            if (halfwayAt < 0 && value >= 0.5f)
                halfwayAt = i;
        }
        // 43.8 dB of the distance gone: about 0.0064 remains.
        EXPECT_NEAR(1.0f - value, std::exp(-43.8 / 8.6859), 2e-4) << seconds;
        // Exponential: half the way after ln 2 / ln(1/0.0064) of the time.
        EXPECT_NEAR(halfwayAt, n * std::log(2.0) / (43.8 / 8.6859), 2.0) << seconds;
    }
    cDspFade slot = rampFromZero(0.022f);
    float v = 0.0f;
    for (int i = 0; i < 1056; ++i)
        v = slot.tick();
    EXPECT_NEAR(v, 0.9935f, 2e-4);
}

TEST(cDspFade, RampToZeroEndsOnZero)
{
    // Left gliding toward 0 a ramp must end on 0, not on a subnormal number that would slow
    // every multiplication by it (where flush-to-zero is not set).
    for (float start : { 1.0f, -0.5f })
    {
        cDspFade fade;
        fade.setTime(0.022f);
        fade.setStartValue(start);
        fade.reset();
        fade.setTarget(0.0f);
        float v = start;
        for (int i = 0; i < 48000; ++i)
        {
            v = fade.tick();
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "tick " << i;
        }
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(cDspFade, UntimedRampFollowsAtOnceAndSnapJumps)
{
    cDspFade fresh;
    EXPECT_EQ(fresh.getCoefficient(), 1.0f);
    EXPECT_EQ(fresh.getValue(), 0.0f);
    fresh.setTarget(0.5f);
    EXPECT_EQ(fresh.tick(), 0.5f);

    cDspFade snap;
    snap.setTime(0.3f);
    snap.setTarget(0.8f);
    snap.setStartValueToTarget();
    snap.reset();
    EXPECT_EQ(snap.getValue(), 0.8f);
    EXPECT_EQ(snap.tick(), 0.8f);

    // Restart from silence: reset lands on the start value, the glide goes on from there.
    snap.setStartValue(0.0f);
    snap.reset();
    EXPECT_EQ(snap.getValue(), 0.0f);
    EXPECT_GT(snap.tick(), 0.0f);
    EXPECT_LT(snap.getValue(), 0.01f);
}

TEST(cDspFade, SampleRateChangeKeepsTheCoefficient)
{
    cDspFade fade;
    fade.setTime(0.012f);
    const float before = fade.getCoefficient();
    fade.setSampleRate(96000.0f);
    EXPECT_EQ(fade.getSampleRate(), 96000.0f);
    EXPECT_EQ(fade.getHalfRate(), 48000.0f);
    EXPECT_EQ(fade.getCoefficient(), before);
    fade.setTime(0.012f);
    EXPECT_NEAR(fade.getCoefficient(), 1.0 / (1152.0 / (43.8 / 8.6859) + 1.0), 1e-7);
}
