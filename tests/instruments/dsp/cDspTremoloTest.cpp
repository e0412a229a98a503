/*
 * Tests the tremolo's alternating sides and its parameter limits, the envelope detector's attack
 * and release law, and the interpolator's hold and glide, all at 48 kHz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instruments/dsp/cDspEnvelopeDetector.h"
#include "instruments/dsp/cDspInterpolator.h"
#include "instruments/dsp/cDspTremolo.h"
#include "support/AudioMeasure.h"

TEST(cDspTremolo, SidesAlternateAtTheRate)
{
    cDspTremolo trem;
    trem.setEnabled(true);
    trem.setDepth(1.0f);
    trem.setRate(4.0f);
    trem.reset();
    // 48000 / 4 Hz / 2 sides = 6000 samples per half period.
    EXPECT_EQ(trem.getHalfPeriod(), 6000);
    std::vector<float> difference(4 * 48000);
    float minA = 1.0f, maxA = 0.0f;
    for (float& d : difference)
    {
        float a, b;
        trem.process(a, b);
        d = a - b;
        // The address comparison keeps only samples after index 48000, so the min and max are
        // measured after the first second.
        if (&d > &difference[48000])
        {
            minA = std::min(minA, a);
            maxA = std::max(maxA, a);
        }
    }
    // A side lasts half a period plus one sample.
    EXPECT_NEAR(audio::zeroCrossingFrequency(difference, 48000.0), 48000.0 / 12002.0, 1e-3);
    EXPECT_LT(minA, 0.01f); // at depth 1 the falling side reaches 0
    EXPECT_GT(maxA, 0.99f);
}

TEST(cDspTremolo, DisabledSettlesAtUnity)
{
    cDspTremolo trem;
    trem.setDepth(0.8f);
    trem.setRate(6.0f);
    trem.reset();
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 48000; ++i)
        trem.process(a, b);
    EXPECT_NEAR(a, 1.0f, 1e-4f);
    EXPECT_NEAR(b, 1.0f, 1e-4f);

    trem.setRate(0.0f);
    // A rate of 0 is raised to the 0.0001 minimum.
    EXPECT_FLOAT_EQ(trem.getRate(), 0.0001f);
    trem.setDepth(2.0f);
    trem.setEnabled(true);
    // A depth of 2 gives a floor target of 0, the same as depth 1.
    EXPECT_EQ(trem.getFloorTarget(), 0.0f);
    // Fall step: min(half rate, 1 / slope) / half rate x 0.5 depth.
    trem.setSlopeTime(0.01f);
    // With a slope time of 0.01 s, 1 / slope is 100, which is below the half rate of 24000, so 100
    // / 24000 is scaled by 0.5.
    EXPECT_FLOAT_EQ(trem.getFallStep(), 100.0f / 24000.0f * 0.5f);
}

TEST(cDspEnvelopeDetector, AttackAndReleaseFollowTheTimeLaw)
{
    cDspEnvelopeDetector det;
    det.setAttackTime(0.005f);
    det.setReleaseTime(0.1f);
    // The 0.005 s attack is 240 samples at 48 kHz.
    EXPECT_NEAR(det.getAttack(), 1.0 / (1.0 + 240.0 / 5.042655250124978), 1e-6);
    // Zero tolerance: setReleaseTime must store exactly what timeToCoefficient returns.
    EXPECT_NEAR(det.timeToCoefficient(0.1f), det.getRelease(), 0.0f);
    float level = 0.0f;
    for (int i = 0; i < 240; ++i)
        level = det.process(1.0f);
    EXPECT_NEAR(level, 1.0f - std::exp(-43.8 / 8.6859), 2e-3);
    for (int i = 0; i < 4800; ++i)
        level = det.process(0.0f);
    EXPECT_NEAR(level, 0.99f * std::exp(-43.8 / 8.6859), 2e-3);
    det.clear();
    EXPECT_EQ(det.getLevel(), 0.0f);
}

TEST(cDspInterpolator, HoldsUntilTimedThenGlides)
{
    cDspInterpolator smooth;
    smooth.setTarget(1.0f);
    // Without a time set, tick holds the old value of 0 instead of moving toward the target.
    EXPECT_EQ(smooth.tick(), 0.0f);
    smooth.setTime(0.01f);
    float v = 0.0f;
    // 480 samples is exactly the 0.01 s glide time.
    for (int i = 0; i < 480; ++i)
        v = smooth.tick();
    EXPECT_NEAR(v, 1.0f - std::exp(-43.8 / 8.6859), 2e-3);
    smooth.setTarget(0.25f);
    smooth.jumpToTarget();
    EXPECT_EQ(smooth.getValue(), 0.25f);
    // process(1.0f) moves the value up from 0.25, toward 1.
    EXPECT_GT(smooth.process(1.0f), 0.25f);
}
