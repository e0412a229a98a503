#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

using efxrig::EfxSlotRig;

// Chorus, flanger and vibrato through a slot: the swept delay shows as a pitch that moves up and
// down by 2 x rate x depth (a triangle sweep), the fixed delay and feedback as echoes of a click.
namespace
{
constexpr int kVibrato = 3;
constexpr int kFlanger = 4;
constexpr int kChorus = 5;
constexpr double kTone = 2000.0;

struct Sweep
{
    std::vector<double> left, right; // frequency per window
    double windowRate;
};

Sweep playTone(EfxSlotRig& rig, double seconds)
{
    const double rate = rig.rate();
    const efxrig::Source sine = efxrig::sine(kTone, rate, 1.0);
    rig.run(sine, rig.frames(0.5));
    const efxrig::Stereo out = rig.run(sine, rig.frames(seconds));
    const size_t window = static_cast<size_t>(rate / 200.0);
    return { modulation::frequencyTrack(out.left, rate, window),
             modulation::frequencyTrack(out.right, rate, window), rate / static_cast<double>(window) };
}

double pitchSwing(const std::vector<double>& track)
{
    return modulation::relativeSwing(track, kTone);
}

// A click after the lines have settled; returns the response from the click on.
std::vector<float> playClick(EfxSlotRig& rig, std::vector<float>* right = nullptr)
{
    const long at = rig.frames(0.5);
    const efxrig::Stereo out = rig.run(efxrig::impulse(at), at + rig.frames(0.2));
    if (right != nullptr)
        right->assign(out.right.begin() + at, out.right.end());
    return std::vector<float>(out.left.begin() + at, out.left.end());
}

// Largest magnitude (with its sign) within radius samples of position.
float around(const std::vector<float>& x, long position, long radius = 4)
{
    float best = 0.0f;
    for (long i = std::max(0L, position - radius); i <= position + radius && i < static_cast<long>(x.size()); ++i)
        if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(best))
            best = x[static_cast<size_t>(i)];
    return best;
}
}

TEST(cEfxChorus, SweptDelayMovesThePitchByRateAndDepth)
{
    struct Case
    {
        int type;
        float rate;
        modulation::Prms prms;
        double hz, depthSeconds;
    };
    // Chorus and flanger at balance 100 (wet only) and no feedback, so the sweep is heard alone.
    const Case cases[] = {
        { kVibrato, 48000, {}, 4.35, 0.0016 },  // defaults
        { kVibrato, 96000, { { 0, 250 }, { 1, 100 } }, 12.5, 0.01 },
        { kVibrato, 44100, { { 0, 20 }, { 1, 50 }, { 2, 48 } }, 1.0, 0.005 },
        { kChorus, 48000, { { 3, 100 } }, 0.6, 0.005 },
        { kChorus, 44100, { { 0, 300 }, { 1, 100 }, { 3, 100 } }, 12.5, 0.02 },
        { kFlanger, 48000, { { 0, 40 }, { 1, 100 }, { 2, 0 }, { 3, 100 } }, 2.0, 0.02 },
        { kFlanger, 96000, { { 0, 60 }, { 1, 30 }, { 2, 0 }, { 3, 100 }, { 4, 100 } }, 3.0, 0.006 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.rate << ", " << c.hz << " Hz");
        EfxSlotRig rig(c.type, c.rate);
        modulation::setAll(rig, c.prms);
        const Sweep s = playTone(rig, std::max(2.0, 3.0 / c.hz));
        for (const std::vector<double>* track : { &s.left, &s.right })
        {
            const double swing = 2.0 * c.hz * c.depthSeconds;
            EXPECT_NEAR(pitchSwing(*track), swing, swing * 0.08 + 5e-4);
            EXPECT_NEAR(modulation::oscillationRate(*track, s.windowRate), c.hz, c.hz * 0.05);
        }
    }
}

TEST(cEfxChorus, PhaseOffsetsTheRightChannelSweep)
{
    struct Case
    {
        int type;
        int phase;
        double correlation;
    };
    // Triangle sweeps: a quarter cycle apart they are uncorrelated, half a cycle apart opposed.
    const Case cases[] = { { kChorus, 18, -1.0 }, { kChorus, 0, 1.0 }, { kFlanger, 9, 0.0 } };
    for (const Case& c : cases)
    {
        EfxSlotRig rig(c.type);
        modulation::setAll(rig, { { 0, 40 }, { 1, 100 }, { 2, 0 }, { 3, 100 }, { 5, c.phase } });
        const Sweep s = playTone(rig, 3.0);
        EXPECT_NEAR(modulation::correlation(s.left, s.right), c.correlation, 0.15)
            << "type " << c.type << " phase " << c.phase;
    }
}

TEST(cEfxChorus, ClickShowsBalancePreDelayAndFeedback)
{
    struct Case
    {
        int type;
        float rate;
        modulation::Prms prms;
        double dry;
        double delaySeconds;
        std::vector<double> echoes; // at 1, 2, 3 ... times the delay
        bool onlyThese;             // no further echoes (no feedback)
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        { kChorus, 48000, { { 1, 0 }, { 4, 10 } }, h, 0.010, { h, 0.0 }, true },
        { kChorus, 44100, { { 1, 0 }, { 2, 48 }, { 4, 10 } }, h, 0.010, { h, h * 0.96, h * 0.96 * 0.96 }, false },
        { kChorus, 96000, { { 1, 0 }, { 2, -60 }, { 4, 25 } }, h, 0.025, { h, -h * 0.96, h * 0.96 * 0.96 }, false },
        { kFlanger, 48000, { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 5 } }, 1.0, 0.005, { 0.0 }, true },
        { kFlanger, 48000, { { 1, 0 }, { 2, 0 }, { 3, 100 }, { 4, 120 } }, 0.0, 0.1, { 1.0, 0.0 }, true },
        // The vibrato takes no feedback: one tap, full level.
        { kVibrato, 48000, { { 1, 0 }, { 2, 48 }, { 3, 0 }, { 4, 50 } }, 0.0, 0.0, { 1.0 }, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.rate);
        EfxSlotRig rig(c.type, c.rate);
        modulation::setAll(rig, c.prms);
        std::vector<float> right;
        const std::vector<float> left = playClick(rig, &right);
        EXPECT_EQ(left, right);
        // The line reads its delay two samples behind the write.
        const long delay = std::lround(c.delaySeconds * c.rate) + 2;
        if (c.delaySeconds > 0.0)
        {
            EXPECT_NEAR(left[0], c.dry, 1e-3);
        }
        double energy = 0.0;
        for (size_t k = 0; k < c.echoes.size(); ++k)
        {
            const long at = delay * static_cast<long>(k + 1);
            EXPECT_NEAR(around(left, at), c.echoes[k], 2e-3) << "echo " << k + 1;
            energy += c.echoes[k] * c.echoes[k];
        }
        if (!c.onlyThese)
            continue;
        // Nothing else: the response holds the dry click and the echoes only.
        double total = 0.0;
        for (float v : left)
            total += static_cast<double>(v) * v;
        EXPECT_NEAR(total, c.dry * c.dry + energy, 0.01);
    }
}

namespace
{
constexpr int kSerialChorus = 18;
constexpr int kMultiChorus = 19;
}

TEST(cEfxDualChorus, ClickShowsHowTheUnitsCombine)
{
    struct Tap
    {
        double seconds; // 0 for the dry click; delays add in series
        int lines;      // how many line delays the tap went through
        double level;
    };
    struct Case
    {
        int type;
        modulation::Prms prms;
        std::vector<Tap> taps;
    };
    const double h = std::sqrt(0.5);
    const modulation::Prms still = { { 1, 0 }, { 6, 0 }, { 3, 5 }, { 8, 20 } };
    auto with = [&still](int balance) {
        modulation::Prms p = still;
        p.push_back({ 10, balance });
        return p;
    };
    const Case cases[] = {
        // Parallel: one dry part through the first unit, the two wet parts added.
        { kMultiChorus, with(50), { { 0.0, 0, h }, { 0.005, 1, h }, { 0.020, 1, h } } },
        { kMultiChorus, { { 1, 0 }, { 6, 0 } }, { { 0.0, 0, h }, { 0.007, 1, 2.0 * h } } },
        { kMultiChorus, with(0), { { 0.0, 0, 1.0 } } },
        { kMultiChorus, with(100), { { 0.005, 1, 1.0 }, { 0.020, 1, 1.0 } } },
        // Series: the second unit mixes the first unit's whole output with its delayed copy.
        { kSerialChorus, with(50), { { 0.0, 0, 0.5 }, { 0.005, 1, 0.5 }, { 0.020, 1, 0.5 }, { 0.025, 2, 0.5 } } },
        { kSerialChorus, with(0), { { 0.0, 0, 1.0 } } },
        { kSerialChorus, with(100), { { 0.025, 2, 1.0 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " case " << (&c - cases));
        EfxSlotRig rig(c.type);
        modulation::setAll(rig, c.prms);
        std::vector<float> right;
        const std::vector<float> left = playClick(rig, &right);
        EXPECT_EQ(left, right);
        double energy = 0.0;
        for (const Tap& tap : c.taps)
        {
            const long at = tap.seconds > 0.0 ? std::lround(tap.seconds * 48000) + 2 * tap.lines : 0;
            EXPECT_NEAR(around(left, at, tap.seconds > 0.0 ? 4 : 0), tap.level, 2e-3) << "tap at " << tap.seconds;
            energy += tap.level * tap.level;
        }
        double total = 0.0;
        for (float v : left)
            total += static_cast<double>(v) * v;
        EXPECT_NEAR(total, energy, 0.01);
    }
}

TEST(cEfxDualChorus, EachUnitSweepsWithItsOwnControls)
{
    struct Case
    {
        int type;
        modulation::Prms prms;
        double hz, depthSeconds, correlation;
    };
    // Serial and wet only, one unit still: the pitch swing and the stereo phase are the sweeping
    // unit's. (The multi chorus shares the control mapping; in parallel two pitches would beat.)
    const Case cases[] = {
        { kSerialChorus, { { 10, 100 }, { 1, 0 }, { 5, 40 }, { 6, 100 }, { 9, 18 }, { 4, 0 } }, 2.0, 0.02, -1.0 },
        { kSerialChorus, { { 10, 100 }, { 6, 0 }, { 0, 60 }, { 1, 50 }, { 4, 0 }, { 9, 18 } }, 3.0, 0.01, 1.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " case " << (&c - cases));
        EfxSlotRig rig(c.type);
        modulation::setAll(rig, c.prms);
        const Sweep s = playTone(rig, 3.0);
        const double swing = 2.0 * c.hz * c.depthSeconds;
        EXPECT_NEAR(pitchSwing(s.left), swing, swing * 0.1);
        EXPECT_NEAR(modulation::oscillationRate(s.left, s.windowRate), c.hz, c.hz * 0.05);
        EXPECT_NEAR(modulation::correlation(s.left, s.right), c.correlation, 0.15);
    }
}
