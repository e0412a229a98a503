#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

using efxrig::EfxSlotRig;

// The tremulant through a slot: a constant input shows the tremolo gain (the vibrato delay does
// not change a constant), a 2 kHz tone shows the vibrato's pitch swing.
namespace
{
constexpr int kTremulant = 22;
constexpr double kRate = 48000.0;
constexpr double kTone = 2000.0;


std::vector<double> pitchTrack(const std::vector<float>& x)
{
    return modulation::frequencyTrack(x, kRate, 240);
}
}

TEST(cEfxTremulant, TremoloSwingsAroundFullLevelWhileSwitchedOn)
{
    struct Case
    {
        modulation::Prms prms;
        double hz, depth;
    };
    const Case cases[] = {
        { { { 2, 100 } }, 0.0, 0.0 },  // switched off by default: unmodulated
        { { { 0, 1 } }, 7.0, 0.25 },   // on at the defaults: 7 Hz, 25 %
        { { { 0, 5 }, { 1, 300 }, { 2, 100 } }, 12.5, 1.0 },
        { { { 0, 1 }, { 1, 1 }, { 2, 40 } }, 0.1, 0.4 },
        { { { 0, -1 }, { 2, 100 } }, 0.0, 0.0 },
        { { { 0, 1 }, { 1, 40 }, { 2, -3 } }, 0.0, 0.0 },
    };
    const efxrig::Source one = modulation::constant(1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EfxSlotRig rig(kTremulant);
        modulation::setAll(rig, c.prms);
        rig.run(one, rig.frames(0.8)); // past the 0.5 s switch fade
        const efxrig::Stereo out = rig.run(one, rig.frames(std::max(1.0, 2.5 / std::max(c.hz, 0.1))));
        EXPECT_NEAR(modulation::lowest(out.left), 1.0 - c.depth, 0.01);
        EXPECT_NEAR(modulation::highest(out.left), 1.0 + c.depth, 0.01);
        EXPECT_EQ(out.left, out.right);
        if (c.hz > 0.0)
        {
            EXPECT_NEAR(modulation::oscillationRate(out.left, kRate), c.hz, c.hz * 0.02);
        }
    }
}

TEST(cEfxTremulant, VibratoSwingsThePitchAtTheSameSpeed)
{
    struct Case
    {
        modulation::Prms prms;
        double hz, depthSeconds;
    };
    const Case cases[] = {
        { { { 0, 1 }, { 2, 0 }, { 3, 100 } }, 7.0, 0.01 },
        { { { 0, 1 }, { 1, 60 }, { 2, 0 }, { 3, 50 } }, 3.0, 0.005 },
        { { { 0, 0 }, { 2, 0 }, { 3, 100 } }, 0.0, 0.0 },  // off: no vibrato either
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EfxSlotRig rig(kTremulant);
        modulation::setAll(rig, c.prms);
        const efxrig::Source tone = efxrig::sine(kTone, kRate, 1.0);
        rig.run(tone, rig.frames(0.5));
        const std::vector<double> track = pitchTrack(rig.run(tone, rig.frames(2.0)).left);
        const double swing = 2.0 * c.hz * c.depthSeconds;
        EXPECT_NEAR(modulation::relativeSwing(track, kTone), swing, swing * 0.08 + 1e-3);
        if (c.hz > 0.0)
        {
            EXPECT_NEAR(modulation::oscillationRate(track, 200.0), c.hz, c.hz * 0.05);
        }
    }
}

TEST(cEfxTremulant, SwitchingOffLetsTheTremoloDieAwaySmoothly)
{
    EfxSlotRig rig(kTremulant);
    modulation::setAll(rig, { { 0, 1 }, { 1, 100 }, { 2, 100 }, { 3, 0 } });
    const efxrig::Source one = modulation::constant(1.0f);
    rig.run(one, rig.frames(1.0));
    rig.set(0, 0);
    const std::vector<float> left = rig.run(one, rig.frames(1.2)).left;
    const auto span = [&left](double from, double to) {
        return std::vector<float>(left.begin() + static_cast<long>(from * kRate),
                                  left.begin() + static_cast<long>(to * kRate));
    };
    // Still swinging just after the switch, within 1 % of full level once the 0.5 s fade is past.
    const std::vector<float> early = span(0.0, 0.2);
    EXPECT_GT(modulation::highest(early) - modulation::lowest(early), 0.8);
    const std::vector<float> late = span(0.7, 1.2);
    EXPECT_NEAR(modulation::lowest(late), 1.0, 0.01);
    EXPECT_NEAR(modulation::highest(late), 1.0, 0.01);
    // No step: a 5 Hz swing of full depth moves less than 1 % per sample.
    double step = 0.0;
    for (size_t i = 1; i < left.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(left[i]) - left[i - 1]));
    EXPECT_LT(step, 0.01);
}
