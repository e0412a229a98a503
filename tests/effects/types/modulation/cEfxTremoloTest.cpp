/*
 * Tests the tremolo, tremolo-pan and EP tremolo types and the ring modulator, chosen by type
 * number. Most tests run through a slot rig, and one builds the ring modulator directly with
 * cEfxType::create. The slot tests set parameters by id, let the effect settle, then read the
 * recorded output. From it they take the lowest and highest sample as the gain range, the
 * oscillation rate, the correlation between channels, or the magnitudes of single frequencies. The
 * direct test calls init, setPrm and clear in that order before processing blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxType.h"
#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

using efxrig::EfxSlotRig;

// The tremolo types and the ring modulator, played through a slot. A constant input of 1 makes
// the output the gain itself, so the gain law can be read straight off the samples.
namespace
{
constexpr int kEpTremolo = 1;
constexpr int kTremolo = 12;
constexpr int kTremoloPan = 13;
constexpr int kRingModulator = 20;
constexpr double kPi = 3.14159265358979323846;

// Settles for half a second (ramps, the EP tremolo's first rise), then records.
efxrig::Stereo playDc(EfxSlotRig& rig, double seconds)
{
    // The first half second is thrown away, and only the second run is returned to the caller.
    rig.run(modulation::constant(1.0f), rig.frames(0.5));
    return rig.run(modulation::constant(1.0f), rig.frames(seconds));
}

}

TEST(cEfxTremolo, GainSwingsBySpeedAndIntensity)
{
    struct Case
    {
        int type;
        float rate;
        int speed, intensity;
        double hz, minGain;
    };
    // The pan type at phase 0 pulses both channels like the plain tremolo.
    const Case cases[] = {
        { kTremolo, 48000, 108, 50, 5.4, 0.5 },   { kTremolo, 48000, 20, 100, 1.0, 0.0 },
        { kTremolo, 44100, 108, 50, 5.4, 0.5 },   { kTremolo, 96000, 300, 100, 12.5, 0.0 },
        { kTremolo, 48000, 1, 75, 0.1, 0.25 },    { kTremolo, 48000, 200, 0, 0.0, 1.0 },
        { kTremolo, 48000, 40, -5, 0.0, 1.0 },    { kTremoloPan, 48000, 80, 75, 4.0, 0.25 },
        { kTremoloPan, 96000, 250, 100, 12.5, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " speed " << c.speed << " intensity "
                                        << c.intensity << " at " << c.rate);
        EfxSlotRig rig(c.type, c.rate);
        modulation::setAll(rig, { { 0, c.speed }, { 1, c.intensity }, { 2, 0 } });
        // The recording is at least 2 s and at least 2.5 sweep cycles long. Unmodulated cases have
        // no rate to measure, so 1 s is enough for them.
        const double seconds = c.hz > 0.0 ? std::max(2.0, 2.5 / c.hz) : 1.0;
        const efxrig::Stereo g = playDc(rig, seconds);
        EXPECT_NEAR(modulation::lowest(g.left), c.minGain, 0.01);
        EXPECT_NEAR(modulation::highest(g.left), 1.0, 0.01);
        // The two sides must match exactly, with parameter 2 (phase) at 0.
        EXPECT_EQ(g.left, g.right);
        if (c.hz > 0.0)
        {
            EXPECT_NEAR(modulation::oscillationRate(g.left, c.rate), c.hz, c.hz * 0.02);
        }
    }
}

TEST(cEfxTremoloPan, PhaseSetsTheOffsetBetweenTheChannels)
{
    // Correlation of the two gains against the cosine of the offset; 9 steps are a quarter
    // cycle, 18 half a cycle. Between those the LFO bends the angle (0.5 sin a of a cycle).
    struct Case
    {
        int phase;
        double correlation;
    };
    // For phase 6, the angle a is π/3 and 0.5·sin(π/3) is about 0.433. That gives cos(0.433π),
    // roughly 0.21. Phase 25 expects the same −1 as phase 18.
    const Case cases[] = { { 0, 1.0 }, { 6, std::cos(0.5 * std::sin(kPi / 3.0) * kPi) },
                           { 9, 0.0 }, { 18, -1.0 },
                           { 25, -1.0 } };
    for (const Case& c : cases)
    {
        const int phase = c.phase;
        EfxSlotRig rig(kTremoloPan);
        modulation::setAll(rig, { { 0, 80 }, { 1, 100 }, { 2, phase } });
        const efxrig::Stereo g = playDc(rig, 2.0);
        const double expected = c.correlation;
        EXPECT_NEAR(modulation::correlation(g.left, g.right), expected, 0.03) << "phase " << phase;
        // At intensity 100, the right gain reaches 0 at every phase.
        EXPECT_NEAR(modulation::lowest(g.right), 0.0, 0.01) << "phase " << phase;
    }
}

TEST(cEfxEpTremolo, ChannelsDipInTurnTowardTheFloor)
{
    struct Case
    {
        int speed, intensity;
        double minLow, minHigh;
    };
    // The fall is slope-limited: fast speeds turn back before reaching the floor.
    const Case cases[] = {
        { 41, 33, 0.66, 0.68 },  // defaults: 2.05 Hz between full level and 0.67
        { 41, 100, 0.0, 0.02 },
        { 250, 100, 0.5, 0.95 },
        { 1, 50, 0.49, 0.51 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " intensity " << c.intensity);
        EfxSlotRig rig(kEpTremolo);
        modulation::setAll(rig, { { 0, c.speed }, { 1, c.intensity } });
        // The EP rate is max(speed, 2) × 0.05 Hz, so speed 41 gives 2.05 Hz and speed 1 gives 0.1
        // Hz. The floor is 1 − intensity/100: 33 gives 0.67 and 50 gives 0.5. At 250 (12.5 Hz), a
        // wide band of 0.5 to 0.95 is allowed for the lowest value.
        const double hz = std::max(c.speed, 2) * 0.05;
        const efxrig::Stereo g = playDc(rig, std::max(2.0, 2.5 / hz));
        for (const std::vector<float>* side : { &g.left, &g.right })
        {
            EXPECT_GE(modulation::lowest(*side), c.minLow);
            EXPECT_LE(modulation::lowest(*side), c.minHigh);
            EXPECT_NEAR(modulation::highest(*side), 1.0, 0.01);
            EXPECT_NEAR(modulation::oscillationRate(*side, 48000), hz, hz * 0.03);
        }
        // When one side is down the other is up.
        EXPECT_LT(modulation::correlation(g.left, g.right), -0.5);
    }
}

TEST(cEfxEpTremolo, NoIntensityHoldsBothChannelsAtFullLevel)
{
    EfxSlotRig rig(kEpTremolo);
    rig.set(1, 0);
    const efxrig::Stereo g = playDc(rig, 1.0);
    for (const std::vector<float>* side : { &g.left, &g.right })
    {
        // With intensity 0, both sides stay within 0.001 of full level for the whole second.
        EXPECT_NEAR(modulation::lowest(*side), 1.0, 1e-3);
        EXPECT_NEAR(modulation::highest(*side), 1.0, 1e-3);
    }
}

TEST(cEfxRingModulator, ToneBecomesTwoSidebandsAtTheCarrierDistance)
{
    struct Case
    {
        modulation::Prms prms;
        double tone, carrier, level;
    };
    const Case cases[] = {
        { {}, 1000.0, 33.0, 0.5 },  // defaults: 33 Hz, half level
        { { { 0, 100 }, { 1, 100 } }, 1000.0, 100.0, 1.0 },
        { { { 0, 400 }, { 1, 100 } }, 440.0, 250.0, 1.0 },
        { { { 0, 1 }, { 1, 80 } }, 1000.0, 2.0, 0.8 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tone " << c.tone << " carrier " << c.carrier);
        EfxSlotRig rig(kRingModulator);
        modulation::setAll(rig, c.prms);
        const efxrig::Source sine = efxrig::sine(c.tone, 48000, 1.0);
        // 4800 frames (0.1 s) settle before a 4 s recording.
        rig.run(sine, 4800);
        const efxrig::Stereo out = rig.run(sine, 4 * 48000);
        for (const std::vector<float>* side : { &out.left, &out.right })
        {
            const float* x = side->data();
            const size_t n = side->size();
            EXPECT_NEAR(audio::toneMagnitude(x, n, c.tone - c.carrier, 48000), 0.5 * c.level, 0.02);
            EXPECT_NEAR(audio::toneMagnitude(x, n, c.tone + c.carrier, 48000), 0.5 * c.level, 0.02);
            EXPECT_LT(audio::toneMagnitude(x, n, c.tone, 48000), 0.01);
        }
    }
}

TEST(cEfxRingModulator, CarrierRunsAt500HzUntilASpeedArrives)
{
    std::unique_ptr<cEfx> effect(cEfxType::create(kRingModulator));
    effect->init();
    // Only the intensity is set, never the speed. The sidebands at 500 and 1500 Hz around the 1
    // kHz tone place the carrier at 500 Hz.
    effect->setPrm(1, 100);
    effect->clear();
    const efxrig::Source sine = efxrig::sine(1000.0, 48000, 1.0);
    float in[kEngineBlockSize], left[kEngineBlockSize], right[kEngineBlockSize];
    std::vector<float> out;
    // 48000 / kEngineBlockSize blocks make about one second. The source is sampled by absolute
    // frame index, so the sine stays continuous from one block to the next.
    for (long b = 0; b < 48000 / kEngineBlockSize; ++b)
    {
        for (int i = 0; i < kEngineBlockSize; ++i)
            in[i] = sine(0, b * kEngineBlockSize + i);
        effect->process(in, in, left, right, kEngineBlockSize);
        out.insert(out.end(), left, left + kEngineBlockSize);
    }
    EXPECT_NEAR(audio::toneMagnitude(out.data(), out.size(), 500.0, 48000), 0.5, 0.02);
    EXPECT_NEAR(audio::toneMagnitude(out.data(), out.size(), 1500.0, 48000), 0.5, 0.02);
}

TEST(cEfxRingModulator, NoIntensityIsSilence)
{
    EfxSlotRig rig(kRingModulator);
    rig.set(1, 0);
    // With intensity 0, after 4800 frames of a constant 1, the peak on both sides stays below
    // 1e-4.
    rig.run(modulation::constant(1.0f), 4800);
    const efxrig::Stereo out = rig.run(modulation::constant(1.0f), 4800);
    EXPECT_LT(audio::peak(out.left), 1e-4);
    EXPECT_LT(audio::peak(out.right), 1e-4);
}
