/*
 * Checks cDspRotaryAmp one sample at a time, processed in place. It covers exact pass-through when
 * switched off, the fade between dry and processed signal after a reset, and a rested amplifier
 * later matching one that kept running. It also checks that each parameter setter clamps its
 * input, as read back through the getters. The input is a 0.5-amplitude 440 Hz sine at 48 kHz,
 * computed again from the sample index so outputs can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "organs/rotary/cDspRotaryAmp.h"
#include "support/AudioMeasure.h"

namespace
{
float sine(int i)
{
    return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
}
}

TEST(cDspRotaryAmp, SwitchedOffPassesTheInputExactly)
{
    cDspRotaryAmp amp;
    amp.setAmpPrmLevel(0);
    amp.reset();
    for (int i = 0; i < 4800; ++i)
    {
        float y = sine(i);
        // Input and output are the same variable, so each call overwrites the sample in place.
        amp.process(&y, &y);
        // The switch is never turned on here, so exact float equality is expected, not merely
        // closeness.
        ASSERT_EQ(y, sine(i));
    }
}

// Switched on at level 0 the amplifier is silent once its glides settle; after a reset it fades
// in from the dry input.
TEST(cDspRotaryAmp, SwitchFadesBetweenDryAndProcessed)
{
    cDspRotaryAmp amp;
    amp.setAmpPrmSwitch(1);
    amp.setAmpPrmLevel(0);
    amp.reset();
    // Right after the reset the output still follows the dry input (0.5 in, about 0.5 out).
    float first = 0.5f;
    amp.process(&first, &first);
    EXPECT_NEAR(first, 0.5f, 0.01f);
    std::vector<float> out(4800);
    // Starts at 1 to continue the sample index after the first call. Only the last 4800 samples
    // (0.1 s) are checked, after 0.1 s for the glides to settle.
    for (int i = 1; i < 9600; ++i)
    {
        float y = sine(i);
        amp.process(&y, &y);
        if (i >= 4800)
            out[static_cast<size_t>(i - 4800)] = y;
    }
    EXPECT_LT(audio::peak(out), 1e-3);
}

// Off for a while, the amplifier rests (the input passes exactly); switched on again it fades
// in and then sounds as an amplifier that was never switched off.
TEST(cDspRotaryAmp, SwitchedOnAfterRestingSoundsAsOneThatNeverStopped)
{
    cDspRotaryAmp resting, running;
    running.setAmpPrmSwitch(1);
    for (cDspRotaryAmp* amp : { &resting, &running })
    {
        amp->setAmpPrmDrive(80);
        amp->setAmpPrmTone(30);
    }
    std::vector<float> difference;
    for (int i = 0; i < 96000; ++i)
    {
        if (i == 48000)
            resting.setAmpPrmSwitch(1);
        // Both amplifiers get the same sample index, so any difference comes from their state
        // alone.
        float a = sine(i), b = sine(i);
        resting.process(&a, &a);
        running.process(&b, &b);
        if (i < 48000)
        {
            ASSERT_EQ(a, sine(i)) << i;
            if (i == 47999)
            {
                EXPECT_TRUE(resting.isBypassed());
            }
        }
        else if (i >= 48000 + 9600)
            difference.push_back(a - b);
    }
    EXPECT_FALSE(resting.isBypassed());
    EXPECT_LT(audio::toDecibels(audio::peak(difference)), -100.0);
}

TEST(cDspRotaryAmp, ParametersAreClamped)
{
    struct Row
    {
        int drive;
        float gain;
        float trim;
    };
    // Drive −5 clamps to 0, giving gain 1 and compensation 1. Drive 101 gives the same gain (100)
    // as the top of the range would.
    for (const Row& r : { Row{ 0, 1.0f, 1.0f }, Row{ -5, 1.0f, 1.0f }, Row{ 65, 29.0f, 0.222f }, Row{ 101, 100.0f, 0.19f },
                          Row{ 21, 5.0f, 0.40f }, Row{ 76, 40.0f, 0.21f } })
    {
        cDspRotaryAmp amp;
        amp.setAmpPrmDrive(r.drive);
        EXPECT_FLOAT_EQ(amp.getDriveGain(), r.gain) << r.drive;
        EXPECT_FLOAT_EQ(amp.getDriveCompensation(), r.trim) << r.drive;
    }
    cDspRotaryAmp amp;
    amp.setAmpPrmTone(0);
    EXPECT_FLOAT_EQ(amp.getToneFrequency(), 100.0f);
    amp.setAmpPrmTone(150);
    // Tone 150 is clamped to the top, 10 kHz, just as 0 gives the bottom, 100 Hz.
    EXPECT_FLOAT_EQ(amp.getToneFrequency(), 10000.0f);
    amp.setAmpPrmLowFreq(-3);
    EXPECT_FLOAT_EQ(amp.getLowShelfFrequency(), 80.0f);
    amp.setAmpPrmHighFreq(9);
    EXPECT_FLOAT_EQ(amp.getHighShelfFrequency(), 8000.0f);
    amp.setAmpPrmLowGain(20);
    // Shelf gains of ±20 are clamped to ±12 dB.
    EXPECT_FLOAT_EQ(amp.getLowShelfGain(), 12.0f);
    amp.setAmpPrmHighGain(-20);
    EXPECT_FLOAT_EQ(amp.getHighShelfGain(), -12.0f);
}
