/*
 * Builds three-manual organs from a generated bank (plug-in type 10, noises off) and drives the
 * Vox plug-in only through notes, controllers and rendered audio. Each test starts a fresh Organ,
 * sets drawbars or tone bars with control(), plays blocks and measures partials with tone() or
 * counts busy voices. One oscillator voice per key is checked across upper drawbars and the pedal,
 * including sharing, release, all-notes-off and removal. Expression and vibrato are checked
 * through level ratios and a frequency track.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "organs/transistor/cPluginCommonVox.h"
#include "support/AudioMeasure.h"
#include "support/KindRig.h"
#include "support/ManualOrganRig.h"
#include "support/ModulationMeasure.h"
#include "support/OrganBank.h"

namespace
{
using kindrig::tone;

constexpr int kLayer = 23;
constexpr int kPedal = 2;
constexpr double kRate = 48000.0;

const std::string& bank()
{
    // The lambda runs once per process, so every Organ reuses the same bank file.
    static const std::string path = [] {
        organbank::Options options;
        options.noises = false;
        options.organType = -1;
        options.pluginType = 10;
        return organbank::write("transistor1.sf2", options);
    }();
    return path;
}

// The fixture's oscillator voices follow the note from the wheel sample's pitch at note 60.
double hz(int note)
{
    // For example, note 72 gives twice kWheelHz and note 48 gives half of it.
    return organbank::kWheelHz * std::pow(2.0, (note - 60) / 12.0);
}

double db(double ratio)
{
    // A ratio of 0.5 gives about -6.02 dB; tests assert the reference level is above 0.005 first,
    // so the ratio never has a zero denominator.
    return 20.0 * std::log10(ratio);
}

class Organ : public organrig::Organ
{
public:
    Organ() : organrig::Organ(bank(), 3) {}
    cPluginCommonVox* model()
    {
        const cSynthSharedObject* entry = shared("/plugin/vox/0/0/0");
        // After removal the shared entry is gone, so this returns nullptr.
        return entry != nullptr ? static_cast<cPluginCommonVox*>(entry->m_object) : nullptr;
    }
    int busy(int key = -1) const { return rig().busyVoices(kLayer, key); }
};
}

// Each upper drawbar sounds its footage for key 60, and its step sets the level by the step
// table (step 4 is 0.1951 of step 8).
TEST(cPluginCommonVox, DrawbarsSoundTheirFootagesAtTheirSteps)
{
    struct Case
    {
        int bar;
        int note;
    };
    // Bar 0 sounds an octave below key 60, and bars 1 to 3 sound at 60, 72 and 84.
    for (const Case c : { Case{ 0, 48 }, Case{ 1, 60 }, Case{ 2, 72 }, Case{ 3, 84 } })
    {
        SCOPED_TRACE("bar " + std::to_string(c.bar));
        Organ organ;
        organ.on(60);
        organ.play(100);
        EXPECT_EQ(organ.busy(), 0);
        organ.control(c.bar, 8);
        organ.play(200);
        const std::vector<float> audio = organ.play(300);
        const double level = tone(audio, hz(c.note));
        ASSERT_GT(level, 0.005);
        EXPECT_EQ(organ.busy(c.note), 1);
        // For a pure sine, RMS times sqrt(2) equals its amplitude, so matching within 10% shows
        // the output is almost entirely the footage's own partial.
        EXPECT_NEAR(audio::rms(audio) * std::sqrt(2.0), level, 0.1 * level);
        organ.control(c.bar, 4);
        organ.play(200);
        EXPECT_NEAR(db(tone(organ.play(300), hz(c.note)) / level), db(0.1951), 1.0);
        organ.control(c.bar, 0);
        organ.play(300);
        EXPECT_EQ(organ.busy(), 0);
    }
}

// The S tone bar is the dull voice (two 380 Hz low-passes), the M tone bar the bright one.
TEST(cPluginCommonVox, ToneBarsShapeTheSpectrum)
{
    auto level = [](int key, int s, int m) {
        Organ organ;
        organ.control(1, 8);
        organ.control(7, s);
        organ.control(8, m);
        organ.on(key);
        organ.play(300);
        return tone(organ.play(300), hz(key));
    };
    // Dull-to-bright ratios are taken at a low and a high key; low-passes cut the high key more,
    // so the ratio must drop by over 20 dB.
    const double lowDull = level(36, 8, 0) / level(36, 0, 8);
    const double highDull = level(84, 8, 0) / level(84, 0, 8);
    EXPECT_GT(db(lowDull / highDull), 20.0);
}

// An upper and a pedal key on one oscillator share its voice, each on its own line gain.
TEST(cPluginCommonVox, ManualsSharingAnOscillatorShareItsVoice)
{
    Organ organ;
    organ.control(1, 8);
    organ.control(24, 8, kPedal);
    organ.on(60);
    organ.play(200);
    const double one = tone(organ.play(300), hz(60));
    organ.on(60, kPedal);
    organ.play(200);
    EXPECT_EQ(organ.busy(60), 1);
    // The level rises by over 1.2 times while the busy count stays 1: one voice feeds both lines.
    EXPECT_GT(tone(organ.play(300), hz(60)), one * 1.2);
    organ.off(60);
    organ.play(200);
    // The pedal key still holds the shared voice after the upper key is released.
    EXPECT_EQ(organ.busy(60), 1);
    organ.off(60, kPedal);
    organ.play(300);
    EXPECT_EQ(organ.busy(), 0);
}

TEST(cPluginCommonVox, ExpressionAndVibratoGiveTheirDepthAndRate)
{
    Organ organ;
    organ.control(1, 8);
    organ.on(60);
    organ.play(300);
    const double full = tone(organ.play(300), hz(60));
    ASSERT_GT(full, 0.005);
    organ.cc(11, 0);
    organ.play(200);
    EXPECT_LT(tone(organ.play(200), hz(60)), full * 1e-3);
    organ.control(49, 64);
    organ.play(200);
    // With expression at 0 and control 49 at 64, the level is (64/127)^2 ≈ 0.254, about -11.9 dB.
    EXPECT_NEAR(db(tone(organ.play(300), hz(60)) / full), db(std::pow(64.0 / 127.0, 2.0)), 0.5);
    organ.cc(11, 127);
    organ.control(32, 1);
    organ.control(34, 4);
    organ.play(500);
    // With 480-sample windows at 48 kHz the track has 100 points per second, which is the rate
    // passed to oscillationRate.
    const std::vector<double> track = modulation::frequencyTrack(organ.play(3000), kRate, 480);
    EXPECT_NEAR(modulation::oscillationRate(track, 100.0), 6.1273, 0.4);
    EXPECT_GT(modulation::relativeSwing(track, hz(60)), 0.005);
}

TEST(cPluginCommonVox, EverythingStopsOnReleaseAllNotesOffAndRemoval)
{
    for (const organrig::End end : organrig::kEnds)
    {
        SCOPED_TRACE(static_cast<int>(end));
        Organ organ;
        for (int bar = 0; bar < 7; ++bar)
            organ.control(bar, 8);
        organ.control(23, 8, kPedal);
        organrig::holdChord(organ);
        // More than ten busy voices shows the chord truly sounds before it is ended.
        ASSERT_GT(organ.busy(), 10);
        organrig::endChord(organ, end);
        organ.play(400);
        EXPECT_EQ(organ.busy(), 0);
        EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
        if (end == organrig::End::Removal)
        {
            EXPECT_EQ(organ.model(), nullptr);
        }
    }
}

TEST(cPluginCommonVox, KeysOutsideTheKeyboardsAreIgnored)
{
    Organ organ;
    organ.control(1, 8);
    organ.control(23, 8, kPedal);
    ASSERT_NE(organ.model(), nullptr);
    organrig::pressKeysOutsideTheKeyboards(organ, *organ.model());
    EXPECT_EQ(organ.busy(), 0);
}
