#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "organs/classic/cPluginClassic.h"
#include "organs/classic/cPluginComponentClassic.h"
#include "support/AudioMeasure.h"
#include "support/KindRig.h"
#include "support/ManualOrganRig.h"
#include "support/OrganBank.h"

namespace
{
using kindrig::tone;
using organbank::stopHz;

constexpr int kStopLayer = 20;
constexpr int kNoiseLayer = 21;

const std::string& classicBank()
{
    static const std::string path = organbank::writeStops("classic_organ.sf2", 7);
    return path;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

class Classic : public organrig::Organ
{
public:
    Classic() : organrig::Organ(classicBank(), 1) {}
    int busy(int layer = kStopLayer, int key = -1) const { return rig().busyVoices(layer, key); }
    const cSynthSharedObject* module() { return shared(cPluginClassic::kModulePath); }
};

// Levels of every register's palette-A stop in one rendering.
std::vector<double> stopLevels(const std::vector<float>& audio, int palette = 0)
{
    std::vector<double> levels;
    for (int reg = 0; reg < 7; ++reg)
        levels.push_back(tone(audio, stopHz(0, reg, palette)));
    return levels;
}
}

// Register 0 alone sounds at first; the register mask (controller 88) switches the registers it
// names, on held keys too, the crescendo (controller 106) sounds that registration at its
// centre and takes registers away or adds them around it; a key release plays one off noise
// per register that is on.
TEST(cPluginClassic, RegisterMaskAndCrescendoChooseWhichRegistersSound)
{
    Classic organ;
    organ.on(60);
    organ.play(100);
    std::vector<double> levels = stopLevels(organ.play(250));
    EXPECT_GT(levels[0], 0.01);
    for (int reg = 1; reg < 7; ++reg)
        EXPECT_LT(levels[static_cast<size_t>(reg)], 0.001) << reg;

    struct Case
    {
        int controller;
        int value;
        int sounding;
    };
    const Case cases[] = {
        { 88, 5, 5 },
        { 106, 127, 0x7f }, // every register
        { 88, 0x42, 0x7f }, // a new registration under a full crescendo
        { 106, 64, 0x42 },  // back at the centre: the registration as drawn
        { 106, 0, 0x02 },   // its lowest register alone
        { 106, 96, 0x47 },  // half way up: two of the five undrawn registers, from the lowest
        { 106, 64, 0x42 },
        { 88, 64, 64 },
        { 106, 0, 64 },     // a single register sounds at every position
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "controller " << c.controller << " value " << c.value);
        organ.cc(c.controller, c.value);
        organ.play(150);
        levels = stopLevels(organ.play(250));
        // Stops 20 Hz apart: a silent one reads only the sounding ones' leakage.
        for (int reg = 0; reg < 7; ++reg)
        {
            if ((c.sounding >> reg) & 1)
                EXPECT_GT(levels[static_cast<size_t>(reg)], 0.01) << reg;
            else
                EXPECT_LT(levels[static_cast<size_t>(reg)], 0.004) << reg;
        }
    }
    organ.cc(106, 64);
    organ.cc(88, 5);
    organ.play(50);
    organ.off(60);
    organ.play(5);
    EXPECT_EQ(organ.busy(kNoiseLayer), 2);
    organ.play(300);
    EXPECT_EQ(organ.busy(), 0);
}

// Over every registration, the crescendo sounds the registration at its centre and every
// register fully right, keeps some register sounding at every position of a registration that
// has one, and only adds registers as it turns up, one register at a time.
TEST(cPluginClassic, CrescendoOnlyAddsRegistersOneAtATime)
{
    for (int registration = 0; registration < 128; ++registration)
    {
        SCOPED_TRACE(registration);
        EXPECT_EQ(registration, cPluginComponentClassic::crescendoMask(registration, 64));
        EXPECT_EQ(0x7f, cPluginComponentClassic::crescendoMask(registration, 127));
        int last = cPluginComponentClassic::crescendoMask(registration, 0);
        EXPECT_EQ(registration != 0, last != 0);
        for (int position = 1; position < 128; ++position)
        {
            const int mask = cPluginComponentClassic::crescendoMask(registration, position);
            EXPECT_EQ(last, mask & last) << "position " << position << " takes a register away";
            EXPECT_LE(__builtin_popcount(mask) - __builtin_popcount(last), 1) << "position " << position;
            last = mask;
        }
    }
}

// Palette, volume and tremulant controls: a new palette restarts the register's held notes on
// the other stop; a volume change reaches only the selected stop's sounding voices.
TEST(cPluginClassic, RegisterControlsChangeTheSoundingStop)
{
    Classic organ;
    organ.cc(88, 3); // registers 0 and 1
    organ.on(60);
    organ.play(200);
    const double a = tone(organ.play(250), stopHz(0, 1, 0));
    ASSERT_GT(a, 0.01);

    organ.control(11, 1); // register 1, palette B
    organ.play(200);
    std::vector<float> audio = organ.play(250);
    EXPECT_LT(tone(audio, stopHz(0, 1, 0)), 0.004);
    const double b = tone(audio, stopHz(0, 1, 1));
    EXPECT_GT(b, 0.01);
    EXPECT_EQ(organ.busy(kStopLayer, 60), 2);

    organ.control(12, 40); // volume of palette A: not the sounding stop
    organ.play(100);
    EXPECT_NEAR(tone(organ.play(250), stopHz(0, 1, 1)), b, 0.02 * b);
    organ.control(13, 40); // volume of palette B
    organ.play(200);
    const double softer = tone(organ.play(250), stopHz(0, 1, 1));
    EXPECT_LT(db(softer / b), -3.0);
    EXPECT_EQ(organ.busy(kStopLayer, 60), 2); // changed in place, not restarted

    organ.control(17, 0); // tremulant of palette B off: restarts on the dry line
    organ.play(200);
    EXPECT_NEAR(tone(organ.play(250), stopHz(0, 1, 1)), softer, 0.1 * softer);
    organ.control(71, 1); // no register 7
    organ.control(10, 0);
    organ.play(300);
    EXPECT_EQ(organ.busy(kStopLayer, 60), 1);
}

TEST(cPluginClassic, QuickRepeatsPickTheShortenedSamples)
{
    Classic organ;
    const double base = stopHz(0, 0, 0);
    organ.on(60);
    organ.play(100);
    EXPECT_GT(tone(organ.play(200), base), 0.01);
    organ.off(60);
    organ.play(30);
    organ.on(60);
    organ.play(100);
    std::vector<float> audio = organ.play(200);
    EXPECT_GT(tone(audio, 2 * base), 0.01);
    EXPECT_LT(tone(audio, base), 0.001);
    organ.on(60); // already held: nothing new
    organ.play(20);
    EXPECT_EQ(organ.busy(kStopLayer, 60), 1);
}

// Every way of ending leaves the organ silent; after All Notes Off a key strikes again.
TEST(cPluginClassic, EverythingStopsOnReleaseAllNotesOffAndRemoval)
{
    for (int end = 0; end < 3; ++end)
    {
        SCOPED_TRACE(end);
        Classic organ;
        organ.cc(88, 0x7f);
        for (int key : { 48, 60, 64, 67 })
            organ.on(key);
        organ.play(200);
        ASSERT_EQ(organ.busy(), 28);
        if (end == 0)
            for (int key : { 48, 60, 64, 67 })
                organ.off(key);
        else if (end == 1)
            organ.cc(123, 0);
        else
        {
            organ.rig().harness().synth().getChannel(0)->reset();
            organ.rig().harness().engine().commitMessages();
        }
        organ.play(400);
        EXPECT_EQ(organ.busy(), 0);
        EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
        if (end == 1)
        {
            organ.on(60);
            organ.play(50);
            EXPECT_EQ(organ.busy(), 7);
        }
    }
}

// The tremulant module is one per engine: two classic organs of one engine share it and the
// last to leave releases it; another engine has its own.
TEST(cPluginClassic, OneSharedModulePerEngine)
{
    Classic first;
    Classic second;
    first.rig().harness().selectPreset(1, 0, 0);
    first.play(20);
    ASSERT_NE(first.module(), nullptr);
    ASSERT_NE(second.module(), nullptr);
    EXPECT_NE(first.module()->m_object, second.module()->m_object);
    EXPECT_EQ(first.module()->m_userCount, 2);

    first.on(60, 0);
    first.on(72, 1);
    first.play(200);
    first.rig().harness().selectPreset(0, 0, organbank::kPlainProgram);
    first.off(60, 0);
    first.play(300);
    EXPECT_EQ(first.module()->m_userCount, 1);
    EXPECT_GT(tone(first.play(250), stopHz(0, 0, 0) * 2.0), 0.01); // key 72 plays on
    first.rig().harness().selectPreset(1, 0, organbank::kPlainProgram);
    first.off(72, 1);
    first.play(300);
    EXPECT_EQ(first.module()->m_object, nullptr);
    EXPECT_EQ(first.rig().harness().engine().getEffectsJobCount(), second.rig().harness().engine().getEffectsJobCount() - 1);
}
