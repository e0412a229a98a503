#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "organs/transistor/cDspEffectFarfisa.h"
#include "organs/transistor/cPluginCommonFarfisa.h"
#include "support/AudioMeasure.h"
#include "support/KindRig.h"
#include "support/ManualOrganRig.h"
#include "support/ModulationMeasure.h"
#include "support/OrganBank.h"

namespace
{
using kindrig::tone;

constexpr int kUpper = 0;
constexpr int kLower = 1;
constexpr int kPedal = 2;
constexpr double kRate = 48000.0;

// Voices are synthesized: the bank only names the three manuals (plug-in type 11).
const std::string& bank()
{
    static const std::string path = organbank::writeStops("transistor2.sf2", 11);
    return path;
}

double hz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

class Organ : public organrig::Organ
{
public:
    Organ() : organrig::Organ(bank(), 3) {}
    cPluginCommonFarfisa* model()
    {
        const cSynthSharedObject* entry = shared("/plugin/farfisa/0/0/0");
        return entry != nullptr ? static_cast<cPluginCommonFarfisa*>(entry->m_object) : nullptr;
    }
    int jobs() { return rig().harness().engine().getPolyphonyJobCount(); }
};
}

// Each tab sounds its footage for key 60 (16' an octave down, 4' an octave up, 2 2/3' a
// twelfth up); the chord's three oscillators all sound; with every tab off nothing does.
TEST(cPluginCommonFarfisa, TabsSoundTheirFootages)
{
    struct Case
    {
        int tab;
        int note;
    };
    for (const Case c : { Case{ 0, 48 }, Case{ 2, 60 }, Case{ 3, 60 }, Case{ 6, 72 }, Case{ 8, 79 } })
    {
        SCOPED_TRACE("tab " + std::to_string(c.tab));
        Organ organ;
        organ.on(60);
        organ.play(100);
        EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
        EXPECT_EQ(organ.jobs(), 0);
        organ.control(c.tab, 8);
        organ.play(300);
        const std::vector<float> audio = organ.play(400);
        const double own = tone(audio, hz(c.note));
        ASSERT_GT(own, 0.005);
        for (int other : { 48, 60, 72, 79 })
        {
            if (other != c.note && !(c.tab == 3 && other > 60))
            {
                EXPECT_GT(own, 2.0 * tone(audio, hz(other))) << other;
            }
        }
        organ.control(c.tab, 0);
        organ.play(300);
        EXPECT_EQ(organ.jobs(), 0);
    }

    Organ organ;
    organ.control(2, 8);
    for (int key : { 60, 64, 67 })
        organ.on(key);
    organ.play(300);
    const std::vector<float> chord = organ.play(400);
    for (int key : { 60, 64, 67 })
        EXPECT_GT(tone(chord, hz(key)), 0.005) << key;
    EXPECT_EQ(organ.jobs(), 3);
}

// The flute and the oboe tab colour the same 8' oscillator differently: the oboe's high-pass
// chain leaves far more of the upper harmonics.
TEST(cPluginCommonFarfisa, TabColoursShapeTheSpectrum)
{
    auto brightness = [](int tab) {
        Organ organ;
        organ.control(tab, 8);
        organ.on(48);
        organ.play(300);
        const std::vector<float> audio = organ.play(400);
        return tone(audio, hz(48) * 4) / tone(audio, hz(48));
    };
    EXPECT_GT(db(brightness(3) / brightness(2)), 20.0);
}

// Each tab is scaled key by key: the flutes' low-pass and the oboe's formant, drawn alone on
// either manual, sound the bottom, middle and top of the keyboard within 6 dB of each other
// (unscaled the flute 8' fell 40 dB).
TEST(cPluginCommonFarfisa, TabsHoldTheirLevelAcrossTheKeyboardOnBothManuals)
{
    constexpr int kLowerTabs = 14;
    for (const int channel : { kUpper, kLower })
        for (const int tab : { 2, 3, 6 })
        {
            SCOPED_TRACE("channel " + std::to_string(channel) + ", tab " + std::to_string(tab));
            Organ organ;
            organ.control(channel == kUpper ? tab : kLowerTabs + tab, 8, channel);
            double low = 1e9, high = -1e9;
            for (const int key : { 36, 66, 96 })
            {
                organ.on(key, channel);
                organ.play(200);
                const double level = db(audio::rms(organ.play(200)));
                ASSERT_GT(level, -60.0) << key;
                organ.off(key, channel);
                organ.play(100);
                low = std::min(low, level);
                high = std::max(high, level);
            }
            EXPECT_LT(high - low, 6.0);
        }
}

// The pedal bass sounds through its own chain: the soft mode all but a sine, the sharp one
// with its upper harmonics.
TEST(cPluginCommonFarfisa, PedalBassSoundsSoftOrSharp)
{
    Organ organ;
    organ.control(23, 8, kPedal);
    organ.on(48, kPedal);
    double third[2];
    for (const int sharp : { 0, 1 })
    {
        organ.control(24, sharp != 0 ? 8 : 0, kPedal);
        organ.play(300);
        const std::vector<float> audio = organ.play(400);
        const double fundamental = tone(audio, hz(48));
        ASSERT_GT(fundamental, 0.001) << sharp;
        third[sharp] = tone(audio, 3 * hz(48)) / fundamental;
    }
    EXPECT_GT(db(third[1] / third[0]), 10.0);
}

// The pedal sounds on a line of its own, beyond the ones the engine watches for input: a pedal
// note alone still wakes an organ that has come to rest.
TEST(cPluginCommonFarfisa, APedalNoteAloneWakesARestingOrgan)
{
    Organ organ;
    organ.control(23, 8, kPedal);
    organ.play(4000);
    ASSERT_TRUE(organ.rig().harness().engine().isAtRest());
    organ.on(48, kPedal);
    organ.play(300);
    EXPECT_GT(tone(organ.play(400), hz(48)), 0.001);
}

// Controller 11 with its floor gives the swell depth; the vibrato swings the pitch at its rate.
TEST(cPluginCommonFarfisa, ExpressionAndVibratoGiveTheirDepthAndRate)
{
    Organ organ;
    organ.control(2, 8);
    organ.on(69);
    organ.play(300);
    const double full = tone(organ.play(300), 440.0);
    ASSERT_GT(full, 0.005);
    organ.cc(11, 0);
    organ.play(200);
    EXPECT_LT(tone(organ.play(200), 440.0), full * 1e-3);
    organ.control(49, 64);
    organ.play(200);
    EXPECT_NEAR(db(tone(organ.play(300), 440.0) / full), db(std::pow(64.0 / 127.0, 2.0)), 0.5);
    organ.cc(11, 127);

    organ.control(32, 1);
    organ.control(34, 4);
    organ.play(500);
    const std::vector<float> audio = organ.play(3000);
    const std::vector<double> track = modulation::frequencyTrack(audio, kRate, 480);
    EXPECT_NEAR(modulation::oscillationRate(track, 100.0), 6.1273, 0.4);
    EXPECT_GT(modulation::relativeSwing(track, 440.0), 0.005);
}

// A master retune moves held oscillators at once, and they still stop on release.
TEST(cPluginCommonFarfisa, RetuneMovesHeldVoicesAndNeverStrandsThem)
{
    Organ organ;
    organ.control(2, 8);
    organ.on(69);
    organ.play(300);
    EXPECT_NEAR(audio::zeroCrossingFrequency(organ.play(300), kRate), 440.0, 1.0);
    for (const int cents : { 100, -100, 37, 0 })
    {
        SCOPED_TRACE(cents);
        organ.rig().harness().systemParameter(1, cents * 100);
        organ.play(200);
        EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(organ.play(300), kRate), 440.0), cents, 3.0);
    }
    organ.rig().harness().systemParameter(1, -100 * 100);
    organ.off(69);
    organ.play(100);
    EXPECT_EQ(organ.jobs(), 0);
    EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
}

TEST(cPluginCommonFarfisa, EverythingStopsOnReleaseAllNotesOffAndRemoval)
{
    for (const organrig::End end : organrig::kEnds)
    {
        SCOPED_TRACE(static_cast<int>(end));
        Organ organ;
        for (int tab = 0; tab < 9; ++tab)
            organ.control(tab, 8);
        organ.control(23, 8, kPedal);
        organrig::holdChord(organ);
        ASSERT_GT(organ.jobs(), 10);
        organrig::endChord(organ, end);
        organ.play(300);
        EXPECT_EQ(organ.jobs(), 0);
        EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
        if (end == organrig::End::Removal)
        {
            EXPECT_EQ(organ.model(), nullptr);
        }
    }
}

// Two engines each drive their own 73 voices: notes and releases of one never reach the other.
TEST(cPluginCommonFarfisa, EachEngineHasItsOwnVoices)
{
    Organ a;
    Organ b;
    ASSERT_NE(a.model(), nullptr);
    ASSERT_NE(b.model(), nullptr);
    EXPECT_NE(&a.model()->getEffect()->getVoices(), &b.model()->getEffect()->getVoices());
    for (Organ* organ : { &a, &b })
        organ->control(2, 8);
    a.on(60);
    b.on(60);
    a.play(200);
    b.play(200);
    a.off(60);
    a.play(200);
    b.play(100);
    EXPECT_EQ(a.jobs(), 0);
    EXPECT_EQ(b.jobs(), 1);
    EXPECT_GT(tone(b.play(300), hz(60)), 0.005);
}

TEST(cPluginCommonFarfisa, KeysOutsideTheKeyboardsAreIgnored)
{
    Organ organ;
    organ.control(2, 8);
    organ.control(23, 8, kPedal);
    ASSERT_NE(organ.model(), nullptr);
    organrig::pressKeysOutsideTheKeyboards(organ, *organ.model());
    EXPECT_EQ(organ.jobs(), 0);
}
