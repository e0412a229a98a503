#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

using efxrig::EfxSlotRig;

// The phaser through a slot, heard on a 1 kHz tone: the swept notch passes the tone twice per
// sweep cycle (once going up, once coming down), so the tone's level dips at twice the rate.
namespace
{
constexpr int kPhaser = 6;
constexpr double kRate = 48000.0;
constexpr size_t kWindow = 48; // one cycle of the tone

struct Envelope
{
    std::vector<double> left, right; // tone amplitude per cycle
};

Envelope playTone(EfxSlotRig& rig, double seconds)
{
    const efxrig::Source sine = efxrig::sine(1000.0, kRate, 1.0);
    rig.run(sine, rig.frames(0.5));
    const efxrig::Stereo out = rig.run(sine, rig.frames(seconds));
    Envelope e;
    for (size_t at = 0; at + kWindow <= out.left.size(); at += kWindow)
    {
        e.left.push_back(std::sqrt(2.0) * audio::rms(out.left.data() + at, kWindow));
        e.right.push_back(std::sqrt(2.0) * audio::rms(out.right.data() + at, kWindow));
    }
    return e;
}

}

TEST(cEfxPhaser, NotchDepthFollowsIntensityAndFeedback)
{
    struct Case
    {
        int rate, intensity, feedback;
        double minLow, minHigh, maxLow, maxHigh;
    };
    const Case cases[] = {
        { 40, 100, 0, 0.0, 0.05, 0.97, 1.01 },  // equal mix: the deepest notch
        { 40, 50, 0, 0.48, 0.52, 0.97, 1.01 },  // a quarter of the chain: the notch leaves half
        { 40, 0, 0, 0.99, 1.01, 0.99, 1.01 },   // dry only
        { 40, 150, 0, 0.0, 0.05, 0.97, 1.01 },  // held to 100
        { 10, 100, 48, 0.0, 0.3, 3.0, 30.0 },   // feedback rings where the chain is in phase
        { 10, 100, -60, 0.0, 0.3, 3.0, 30.0 },  // and where it is opposed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << " feedback " << c.feedback);
        EfxSlotRig rig(kPhaser);
        modulation::setAll(rig, { { 0, c.rate }, { 1, c.intensity }, { 2, c.feedback }, { 3, 0 } });
        const Envelope e = playTone(rig, 2.5 / (c.rate * 0.05));
        EXPECT_GE(modulation::lowest(e.left), c.minLow);
        EXPECT_LE(modulation::lowest(e.left), c.minHigh);
        EXPECT_GE(modulation::highest(e.left), c.maxLow);
        EXPECT_LE(modulation::highest(e.left), c.maxHigh);
    }
}

TEST(cEfxPhaser, NotchPassesTheToneTwicePerSweep)
{
    for (int rate : { 33, 60, 1, 250 })
    {
        const double hz = std::clamp(rate, 2, 250) * 0.05;
        if (hz > 10.0)
        {
            // At 12.5 Hz the dips come faster than the envelope windows resolve: only bounded.
            EfxSlotRig rig(kPhaser);
            rig.set(0, rate);
            const Envelope e = playTone(rig, 1.0);
            EXPECT_LE(modulation::highest(e.left), 2.0);
            continue;
        }
        EfxSlotRig rig(kPhaser);
        modulation::setAll(rig, { { 0, rate }, { 1, 100 }, { 2, 0 } });
        const Envelope e = playTone(rig, std::max(2.0, 3.0 / hz));
        EXPECT_NEAR(modulation::oscillationRate(e.left, kRate / kWindow), 2.0 * hz, 2.0 * hz * 0.05)
            << "rate " << rate;
    }
}

TEST(cEfxPhaser, PhaseRunsTheRightSweepAheadOfTheLeft)
{
    struct Case
    {
        int phase;
        double cycles; // how far the right sweep runs ahead
    };
    const Case cases[] = { { 0, 0.0 }, { 9, 0.25 }, { 18, 0.5 } };
    for (const Case& c : cases)
    {
        EfxSlotRig rig(kPhaser);
        modulation::setAll(rig, { { 0, 40 }, { 1, 100 }, { 2, 0 }, { 3, c.phase } });
        const Envelope e = playTone(rig, 3.0);
        const size_t shift = static_cast<size_t>(std::lround(c.cycles * kRate / 2.0 / kWindow));
        const std::vector<double> ahead(e.left.begin() + static_cast<long>(shift), e.left.end());
        const std::vector<double> right(e.right.begin(), e.right.end() - static_cast<long>(shift));
        const double matched = modulation::correlation(ahead, right);
        EXPECT_GT(matched, 0.98) << "phase " << c.phase;
        if (c.phase == 0)
        {
            EXPECT_EQ(e.left, e.right);
        }
        else
        {
            EXPECT_GT(matched, modulation::correlation(e.left, e.right) + 0.05) << "phase " << c.phase;
        }
    }
}
