#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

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
        EfxSlotRig::Prms prms;
        bool withDefaults;
        double hz, depth;
    };
    const Case cases[] = {
        { {}, false, 0.0, 0.0 },                          // right after init: unmodulated
        { { { 2, 100 } }, true, 0.0, 0.0 },               // switched off by default
        { { { 0, 1 } }, true, 7.0, 0.25 },                // on at the defaults: 7 Hz, 25 %
        { { { 0, 5 }, { 1, 300 }, { 2, 100 } }, true, 12.5, 1.0 },
        { { { 0, 1 }, { 1, 1 }, { 2, 40 } }, true, 0.1, 0.4 },
        { { { 0, -1 }, { 2, 100 } }, true, 0.0, 0.0 },
        { { { 0, 1 }, { 1, 40 }, { 2, -3 } }, true, 0.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EfxSlotRig rig(kTremulant, 48000, c.prms, c.withDefaults);
        rig.skip(EfxSlotRig::one, static_cast<long>(0.8 * kRate)); // past the 0.5 s switch fade
        rig.render(EfxSlotRig::one, static_cast<long>(std::max(1.0, 2.5 / std::max(c.hz, 0.1)) * kRate));
        EXPECT_NEAR(modulation::lowest(rig.left), 1.0 - c.depth, 0.01);
        EXPECT_NEAR(modulation::highest(rig.left), 1.0 + c.depth, 0.01);
        EXPECT_EQ(rig.left, rig.right);
        if (c.hz > 0.0)
        {
            EXPECT_NEAR(modulation::oscillationRate(rig.left, kRate), c.hz, c.hz * 0.02);
        }
    }
}

TEST(cEfxTremulant, VibratoSwingsThePitchAtTheSameSpeed)
{
    struct Case
    {
        EfxSlotRig::Prms prms;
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
        EfxSlotRig rig(kTremulant, 48000, c.prms);
        const EfxSlotRig::Source tone = EfxSlotRig::tone(kTone, kRate);
        rig.skip(tone, static_cast<long>(0.5 * kRate));
        rig.render(tone, static_cast<long>(2.0 * kRate));
        const std::vector<double> track = pitchTrack(rig.left);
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
    EfxSlotRig rig(kTremulant, 48000, { { 0, 1 }, { 1, 100 }, { 2, 100 }, { 3, 0 } });
    rig.skip(EfxSlotRig::one, static_cast<long>(kRate));
    rig.setPrm(0, 0);
    rig.render(EfxSlotRig::one, static_cast<long>(1.2 * kRate));
    const auto span = [&rig](double from, double to) {
        return std::vector<float>(rig.left.begin() + static_cast<long>(from * kRate),
                                  rig.left.begin() + static_cast<long>(to * kRate));
    };
    // Still swinging just after the switch, within 1 % of full level once the 0.5 s fade is past.
    const std::vector<float> early = span(0.0, 0.2);
    EXPECT_GT(modulation::highest(early) - modulation::lowest(early), 0.8);
    const std::vector<float> late = span(0.7, 1.2);
    EXPECT_NEAR(modulation::lowest(late), 1.0, 0.01);
    EXPECT_NEAR(modulation::highest(late), 1.0, 0.01);
    // No step: a 5 Hz swing of full depth moves less than 1 % per sample.
    double step = 0.0;
    for (size_t i = 1; i < rig.left.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(rig.left[i]) - rig.left[i - 1]));
    EXPECT_LT(step, 0.01);
}
