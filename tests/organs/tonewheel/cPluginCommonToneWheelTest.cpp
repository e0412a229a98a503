#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cRandom.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"
#include "organs/tonewheel/cToneWheelType.h"
#include "support/AudioMeasure.h"
#include "support/KindRig.h"
#include "support/OrganBank.h"

namespace
{
using kindrig::tone;
using organbank::wheelHz;

constexpr int kUpper = 0;
constexpr int kLower = 1;
constexpr int kPedal = 2;

// Wheels only: no hum or clicks in the measurements.
const std::string& c3Bank()
{
    static const std::string path = [] {
        organbank::Options options;
        options.noises = false;
        return organbank::write("organ_c3.sf2", options);
    }();
    return path;
}

const std::string& a100Bank()
{
    static const std::string path = [] {
        organbank::Options options;
        options.organType = 1;
        options.noises = false;
        return organbank::write("organ_a100.sf2", options);
    }();
    return path;
}

// One organ: the upper manual on channel 0, the lower on 1 and the pedal on 2.
class Organ
{
public:
    explicit Organ(const std::string& bank) : m_rig(bank, kUpper, 0)
    {
        m_rig.harness().selectPreset(1, 0, kLower);
        m_rig.harness().selectPreset(2, 0, kPedal);
        // Every channel starts on program 0; the others leave the organ.
        for (int channel = 3; channel < 16; ++channel)
            m_rig.harness().selectPreset(channel, 0, organbank::kPlainProgram);
    }
    // Control index of the organ, sent on the channel of a manual.
    void control(int channel, int index, int value) { m_rig.harness().channelParameter(channel, 1000 + index, value); }
    // The upper manual's nine drawbars (control indexes 0..8), the lower's (14..22).
    void drawbars(int manual, const std::array<int, 9>& values)
    {
        for (int i = 0; i < 9; ++i)
            control(manual, (manual == kLower ? 14 : 0) + i, values[static_cast<size_t>(i)]);
    }
    void on(int channel, int key) { m_rig.harness().noteOn(channel, key, 100); }
    void off(int channel, int key) { m_rig.harness().noteOff(channel, key); }
    void cc(int channel, int controller, int value) { m_rig.harness().controlChange(channel, controller, value); }
    std::vector<float> play(double ms) { return m_rig.play(ms); }
    int busy(int layer, int key = -1) const { return m_rig.busyVoices(layer, key); }
    cPluginCommonToneWheel* model()
    {
        const cSynthSharedObject* entry = m_rig.harness().synth().getSharedObject("/plugin/tonewheel/0/0/0");
        return entry != nullptr ? static_cast<cPluginCommonToneWheel*>(entry->m_object) : nullptr;
    }
    kindrig::Rig& rig() { return m_rig; }

private:
    kindrig::Rig m_rig;
};

constexpr std::array<int, 9> kOnly8 = { 0, 0, 8, 0, 0, 0, 0, 0, 0 };
constexpr std::array<int, 9> kNone = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}
}

// Key 48 with the 8' drawbar closes the contact of wheel 25, whose leakage list in the A100 set
// brings wheels 73 (-56.6 dB) and 65 (-64.1 dB) with it; each wheel's own level (1.0, 1.4 and
// 0.8 dB in the set's table) rides on top.
TEST(cPluginCommonToneWheel, KeySoundsItsWheelAndTheLeakageWheelsAtTheirLevels)
{
    Organ organ(a100Bank());
    organ.drawbars(kUpper, kOnly8);
    organ.play(20);
    organ.on(0, 48);
    organ.play(300);
    const std::vector<float> audio = organ.play(500);
    const double main = tone(audio, wheelHz(25));
    ASSERT_GT(main, 0.01);
    EXPECT_EQ(organ.busy(23, 48), 1); // the wheel's note is the key's: wheel 25 plays note 48
    EXPECT_NEAR(db(tone(audio, wheelHz(73)) / main), -56.6 + 1.4 - 1.0, 1.5);
    EXPECT_NEAR(db(tone(audio, wheelHz(65)) / main), -64.1 + 0.8 - 1.0, 2.0);
    EXPECT_NEAR(audio::zeroCrossingFrequency(audio, 48000.0), organbank::kWheelHz / 2.0, 0.5);

    // Leakage 0 silences every link but the contact's own wheel.
    organ.control(0, 51, 0);
    organ.play(100);
    const std::vector<float> dry = organ.play(500);
    EXPECT_LT(db(tone(dry, wheelHz(73)) / tone(dry, wheelHz(25))), -90.0);
}

// Each upper drawbar alone sounds the wheel of its footage for key 60, and its position sets
// the level in steps of 3 dB.
TEST(cPluginCommonToneWheel, EachDrawbarSoundsItsFootage)
{
    Organ organ(c3Bank());
    organ.control(0, 51, 0); // no leakage, so each footage stands alone
    const int notes[9] = { 48, 67, 60, 72, 79, 84, 88, 91, 96 };
    for (int bar = 0; bar < 9; ++bar)
    {
        SCOPED_TRACE("drawbar " + std::to_string(bar));
        std::array<int, 9> values = kNone;
        values[static_cast<size_t>(bar)] = 8;
        organ.drawbars(kUpper, values);
        organ.on(0, 60);
        organ.play(200);
        const std::vector<float> full = organ.play(300);
        const double hz = organbank::kWheelHz * std::pow(2.0, (notes[bar] - 60) / 12.0);
        const double level = tone(full, hz);
        EXPECT_GT(level, 0.01);
        EXPECT_NEAR(audio::rms(full) * std::sqrt(2.0), level, 0.05 * level); // nothing else sounds
        organ.control(0, bar, 5);
        organ.play(100);
        EXPECT_NEAR(db(tone(organ.play(300), hz) / level), -9.0, 0.5);
        organ.off(0, 60);
        organ.play(300);
    }
}

TEST(cPluginCommonToneWheel, WheelSharedByTwoManualsStopsAfterTheLastKeyIsUp)
{
    Organ organ(c3Bank());
    organ.control(0, 51, 0);
    organ.drawbars(kUpper, kOnly8);
    organ.drawbars(kLower, kOnly8);
    organ.on(0, 60);
    organ.play(300);
    const double one = tone(organ.play(300), organbank::kWheelHz);
    organ.on(1, 60);
    organ.play(100);
    const double two = tone(organ.play(300), organbank::kWheelHz);
    EXPECT_EQ(organ.busy(23, 60), 1); // one wheel, its gains summed
    EXPECT_NEAR(db(two / one), 6.02, 0.3);
    organ.off(0, 60);
    organ.play(300);
    EXPECT_NEAR(tone(organ.play(300), organbank::kWheelHz), one, 0.05 * one);
    organ.off(1, 60);
    organ.play(300);
    EXPECT_EQ(organ.busy(23), 0);
    EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
}

// Every way of ending the notes leaves the organ silent, wheels and voices alike.
TEST(cPluginCommonToneWheel, SoundStopsOnReleaseAndOnAllNotesOff)
{
    enum End
    {
        kRelease,
        kAllNotesOff,
        kAllSoundOff,
        kSustainThenRelease,
    };
    for (End end : { kRelease, kAllNotesOff, kAllSoundOff, kSustainThenRelease })
    {
        SCOPED_TRACE("end " + std::to_string(end));
        Organ organ(c3Bank());
        organ.drawbars(kUpper, { 8, 8, 8, 8, 8, 8, 8, 8, 8 });
        if (end == kSustainThenRelease)
            organ.cc(0, 64, 127);
        for (int key : { 48, 60, 64, 67 })
            organ.on(0, key);
        organ.play(200);
        ASSERT_GT(organ.busy(23), 9);
        switch (end)
        {
        case kRelease:
        case kSustainThenRelease:
            for (int key : { 48, 60, 64, 67 })
                organ.off(0, key);
            if (end == kSustainThenRelease)
            {
                organ.play(200);
                EXPECT_GT(organ.busy(23), 9); // the pedal holds
                organ.cc(0, 64, 0);
            }
            break;
        case kAllNotesOff: organ.cc(0, 123, 0); break;
        case kAllSoundOff: organ.cc(0, 120, 0); break;
        }
        organ.play(400);
        EXPECT_EQ(organ.busy(23), 0);
        EXPECT_LT(audio::peak(organ.play(100)), 1e-4);
        ASSERT_NE(organ.model(), nullptr);
        EXPECT_FALSE(organ.model()->getGenerator().anyPlaying());
    }
}

// A manual that leaves the engine while it holds keys releases them; the other manuals of the
// organ play on.
TEST(cPluginCommonToneWheel, ManualLeavingReleasesItsKeys)
{
    Organ organ(c3Bank());
    organ.control(0, 51, 0);
    organ.drawbars(kUpper, kOnly8);
    organ.drawbars(kLower, kOnly8);
    organ.on(0, 60);
    organ.on(1, 72);
    organ.play(200);
    organ.rig().harness().synth().getChannel(0)->reset();
    organ.rig().harness().engine().commitMessages();
    organ.play(400);
    EXPECT_EQ(organ.busy(23, 60), 0);
    EXPECT_EQ(organ.busy(23, 72), 1);
    ASSERT_NE(organ.model(), nullptr);
    EXPECT_EQ(organ.model()->getManualCount(), 2u);
}

// Keys off the keyboards, and notes outside MIDI's range, touch nothing.
TEST(cPluginCommonToneWheel, KeysOutsideTheKeyboardsChangeNothing)
{
    Organ organ(c3Bank());
    organ.drawbars(kUpper, kOnly8);
    for (int key : { 0, 20, 109, 127 })
        organ.on(0, key);
    for (int key : { 0, 20, 73, 127 })
        organ.on(2, key); // the pedal ends at 72
    organ.play(100);
    EXPECT_EQ(organ.busy(23), 0);
    cPluginCommonToneWheel* model = organ.model();
    ASSERT_NE(model, nullptr);
    for (int key : { -1000, -1, 128, 100000 })
    {
        model->onKeyOn(kUpper, key, 100);
        model->onKeyOff(kPedal, key, 100);
        model->onKeyOn(7, key, 100);
    }
    organ.play(100);
    EXPECT_EQ(organ.busy(23), 0);
    EXPECT_FALSE(model->getGenerator().anyPlaying());
}

TEST(cToneWheelType, KindsAndWheelsFollowTheDrawbarIntervals)
{
    EXPECT_STREQ(cToneWheelType::get(0).getName(), "C3");
    EXPECT_STREQ(cToneWheelType::get(1).getName(), "A100");
    for (int kind : { 2, -1, 1000 })
        EXPECT_STREQ(cToneWheelType::get(kind).getName(), "MUTE");
    EXPECT_EQ(cToneWheelType::manualWheel(21, 0), 22);
    EXPECT_EQ(cToneWheelType::manualWheel(60, 2), 37);
    EXPECT_EQ(cToneWheelType::manualWheel(108, 8), 85);
}

// The Mute set has bus bars but no keys, so nothing ever sounds.
TEST(cPluginCommonToneWheel, MuteSetNeverSounds)
{
    organbank::Options options;
    options.organType = 5;
    Organ organ(organbank::write("organ_mute.sf2", options));
    organ.drawbars(kUpper, { 8, 8, 8, 8, 8, 8, 8, 8, 8 });
    organ.on(0, 60);
    organ.play(200);
    EXPECT_EQ(organ.busy(23), 0);
    ASSERT_NE(organ.model(), nullptr);
    EXPECT_EQ(organ.model()->getKeyboard(kUpper).busBars().size(), 9u);
    EXPECT_EQ(organ.model()->getKeyboard(kPedal).busBars().size(), 2u);
}
