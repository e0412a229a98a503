/*
 * Checks the rotary effect in two ways: through a slot rig, where a treble or bass tone must rise
 * and fall at the horn or drum turn rate, and by building cEfxRotary directly, where getters
 * expose the rotor rates, targets and remaining ramp steps between blocks. The direct test sets
 * the global engine sample rate, then calls init and clear before any process call, because the
 * step counts it asserts assume 48 kHz. The vibrato test brakes the rotors first, so that any
 * pitch spread left over comes from the scanner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "effects/types/modulation/cEfxRotary.h"
#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"

using efxrig::EfxSlotRig;

TEST(cEfxRotary, HornAndDrumModulateAtTheirRotorSpeeds)
{
    // A treble tone goes through the horn, a bass tone through the drum; the level of each side
    // rises and falls once per turn.
    struct Case
    {
        const char* what;
        int speed;
        double toneHz;
        double rotorHz;
        double seconds;
    };
    // Speed 0 is slow and 1 is fast. The slow rates are given as turns per minute over 60, so
    // 26/60 is about 0.43 Hz. The slow cases record 7 s so that several slow turns fall inside the
    // recording.
    const Case cases[] = {
        { "horn fast", 1, 3000.0, 6.4, 2.0 },
        { "drum fast", 1, 100.0, 6.15, 2.0 },
        { "horn slow", 0, 3000.0, 26.0 / 60.0, 7.0 },
        { "drum slow", 0, 100.0, 34.0 / 60.0, 7.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EfxSlotRig rig(cEfxRotary::kType);
        rig.set(0, c.speed);
        const efxrig::Stereo out = rig.run(efxrig::sine(c.toneHz, rig.rate(), 0.3), rig.frames(c.seconds));
        EXPECT_NEAR(efxrig::modulationHz(out.left, rig.rate()), c.rotorHz, 0.05 * c.rotorHz);
        EXPECT_NEAR(efxrig::modulationHz(out.right, rig.rate()), c.rotorHz, 0.05 * c.rotorHz);
        EXPECT_GT(efxrig::modulationDepthDb(out.left, rig.rate()), 3.0);
        // The mean absolute difference between the two sides must exceed 0.01. Output that moved
        // in step on both sides would give nearly 0.
        double difference = 0.0;
        for (size_t i = 0; i < out.left.size(); ++i)
            difference += std::fabs(out.left[i] - out.right[i]);
        EXPECT_GT(difference / static_cast<double>(out.left.size()), 0.01) << "the sides turn at other phases";
    }
}

TEST(cEfxRotary, SpeedAndBrakeRampTheRotorsOverTheirTimes)
{
    g_engineSampleRate = 48000.0f;
    cEfxRotary rotary;
    rotary.init();
    rotary.clear();
    float in[kEngineBlockSize] = {};
    float outL[kEngineBlockSize];
    float outR[kEngineBlockSize];
    auto blocks = [&](int n) {
        for (int b = 0; b < n; ++b)
            rotary.process(in, in, outL, outR, kEngineBlockSize);
    };
    // One block runs before the first read, and at that point the horn is at the slow rate.
    blocks(1);
    EXPECT_FLOAT_EQ(rotary.getHornRate(), 26.0f / 60.0f);

    rotary.setPrm(0, 3);   // acts as 1
    // The ramp lengths are counted in process calls. Switching to fast gives the horn 1875 steps
    // and the drum a much longer 6750.
    EXPECT_EQ(rotary.getHornStepsLeft(), 1875);
    EXPECT_EQ(rotary.getDrumStepsLeft(), 6750);
    // After 1874 of the 1875 blocks, the horn rate is just short of 6.4. The final block must land
    // on 6.4 exactly, which is why EXPECT_EQ is used here and not a tolerance.
    blocks(1874);
    EXPECT_LT(rotary.getHornRate(), 6.4f);
    EXPECT_GT(rotary.getHornRate(), 6.3f);
    blocks(1);
    EXPECT_EQ(rotary.getHornRate(), 6.4f) << "a ramp ends exactly on its target";
    EXPECT_EQ(rotary.getHornModDepth(), 0.3f);
    EXPECT_EQ(rotary.getHornDelayDepth(), 0.001f);

    // Slowing down uses its own counts, 1125 and 5250, which differ from the speed-up counts.
    rotary.setPrm(0, 0);
    EXPECT_EQ(rotary.getHornStepsLeft(), 1125);
    EXPECT_EQ(rotary.getDrumStepsLeft(), 5250);

    // The brake takes precedence; a speed change under the brake restarts the ramp to 0 Hz.
    rotary.setPrm(1, 1);
    EXPECT_EQ(rotary.getHornTargetRate(), 0.0f);
    EXPECT_EQ(rotary.getDrumTargetRate(), 0.0f);
    // Braking zeroes both targets. The horn keeps the 1125-step length of a slow-down ramp.
    EXPECT_EQ(rotary.getHornStepsLeft(), 1125);
    blocks(500);
    // Selecting fast 500 blocks into the brake leaves the target at 0 and starts the drum count
    // again at its full 5250.
    rotary.setPrm(0, 1);
    EXPECT_EQ(rotary.getHornTargetRate(), 0.0f);
    EXPECT_EQ(rotary.getDrumStepsLeft(), 5250);
    // 5250 blocks cover the drum's full ramp, which is the longer of the two, so both rotors have
    // stopped by the end.
    blocks(5250);
    EXPECT_EQ(rotary.getHornRate(), 0.0f);
    EXPECT_EQ(rotary.getDrumRate(), 0.0f);
}

TEST(cEfxRotary, VibratoScannerBendsThePitchOnlyWhenSwitchedOn)
{
    // With the rotors braked the horn Doppler lines stand still; the scanner's 7 Hz vibrato
    // then is the only pitch movement.
    auto pitchSpreadCents = [](int vibratoSwitch, int vibratoType) {
        // Parameter 1 set to 1 is the brake. Parameters 2 and 3 are the vibrato switch and the
        // vibrato type.
        EfxSlotRig rig(cEfxRotary::kType);
        rig.set(1, 1);
        rig.set(2, vibratoSwitch);
        rig.set(3, vibratoType);
        efxrig::Stereo out = rig.run(efxrig::sine(1000.0, rig.rate(), 0.3), rig.frames(9.0));
        const size_t window = static_cast<size_t>(rig.frames(0.02));
        double lo = 1e9;
        double hi = 0.0;
        // Only the last second of the 9 s recording is measured. It is read in 20 ms windows that
        // overlap by half, and the spread is the distance in cents between the highest and lowest
        // zero-crossing frequency.
        for (size_t at = out.left.size() - static_cast<size_t>(rig.frames(1.0)); at + window <= out.left.size(); at += window / 2)
        {
            const double f = audio::zeroCrossingFrequency(out.left.data() + at, window, rig.rate());
            lo = std::fmin(lo, f);
            hi = std::fmax(hi, f);
        }
        return audio::centsBetween(hi, lo);
    };
    // With the switch off, the spread stays under 3 cents even though a type is set. With it on,
    // the larger type must give a wider spread than type 0.
    EXPECT_LT(pitchSpreadCents(0, 4), 3.0);
    const double v1 = pitchSpreadCents(1, 0);
    const double v3 = pitchSpreadCents(1, 7);   // clamped to 5 (C3)
    EXPECT_GT(v1, 5.0);
    EXPECT_GT(v3, v1);
}
