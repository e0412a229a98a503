#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"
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

namespace
{
// With noises: hum, clicks and rotor noise on their own layers and pitches.
const std::string& noiseBank()
{
    static const std::string path = organbank::write("organ_noises.sf2");
    return path;
}

double hzOfNote(int note)
{
    return organbank::kWheelHz * std::pow(2.0, (note - 60) / 12.0);
}

// A fixed random source (voices draw from it too, so a constant keeps the clicks predictable).
int fixedRandom()
{
    return 200;
}
}

// Percussion strikes on the first key of a phrase only: a key added while others are held
// gets none; after all keys are up, or when the switch comes on over held keys, it strikes
// again. The 4' bar at 0 feeds only the percussion, so its wheel is heard only in the strike.
TEST(cPluginCommonToneWheel, PercussionStrikesOncePerLegatoPhrase)
{
    Organ organ(c3Bank());
    organ.control(0, 51, 0);
    organ.drawbars(kUpper, { 0, 0, 8, 0, 0, 0, 0, 0, 8 });
    organ.control(0, 10, 0); // normal volume
    organ.control(0, 11, 1); // fast decay
    const double one = hzOfNote(96);
    organ.play(50);
    organ.on(0, 60);
    organ.play(300);
    const double footOff = tone(organ.play(200), one);
    organ.off(0, 60);
    organ.play(300);
    organ.control(0, 9, 1);

    organ.on(0, 60);
    const double first = tone(organ.play(100), hzOfNote(72));
    const double footOn = tone(organ.play(200), one);
    organ.play(1000);
    organ.on(0, 64);
    const double legato = tone(organ.play(100), hzOfNote(76));
    organ.off(0, 60);
    organ.off(0, 64);
    organ.play(300);
    organ.on(0, 64);
    const double again = tone(organ.play(100), hzOfNote(76));
    EXPECT_GT(first, 0.01);
    EXPECT_GT(again, 0.01);
    EXPECT_LT(legato, again / 30.0);
    EXPECT_GT(footOff, 0.01);
    EXPECT_LT(footOn, footOff / 100.0); // the 1' bar is silent while percussion is on
    organ.off(0, 64);
    organ.play(300);

    organ.control(0, 9, 0);
    organ.on(0, 67);
    organ.play(1000);
    organ.control(0, 9, 1);
    EXPECT_GT(tone(organ.play(100), hzOfNote(79)), 0.01);
}

// Key clicks take their level, key and velocity from the organ's random source; a level of 0
// or a manual without drawbars makes none.
TEST(cPluginCommonToneWheel, KeyClickFollowsTheRandomSource)
{
    {
        Organ organ(noiseBank());
        organ.rig().harness().engine().getRandom().setTestSource(&fixedRandom);
        organ.drawbars(kUpper, kOnly8);
        organ.on(0, 60); // key 200 % 12 + 54
        organ.play(2);
        EXPECT_EQ(organ.busy(27, 62), 1);
        EXPECT_GT(tone(organ.play(15), organbank::kClickOnHz), 0.003);
        organ.off(0, 60); // velocity 200 % 127, key 200 % 6 + 57
        organ.play(2);
        EXPECT_EQ(organ.busy(28, 59), 1);
        EXPECT_EQ(organ.rig().velocityOf(28, 59), 73);
        organ.play(100);

        organ.model()->onKeyOff(kUpper, 61, 64); // a key never pressed still clicks
        organ.rig().harness().engine().commitMessages();
        organ.play(2);
        EXPECT_EQ(organ.busy(28), 1);
        organ.play(100);

        organ.control(0, 53, 0);
        organ.control(0, 54, 0);
        organ.on(0, 62);
        organ.off(0, 62);
        organ.play(2);
        EXPECT_EQ(organ.busy(27), 0);
        EXPECT_EQ(organ.busy(28), 0);
        organ.control(0, 53, 64);
        organ.drawbars(kUpper, kNone);
        organ.on(0, 62);
        organ.play(2);
        EXPECT_EQ(organ.busy(27), 0);
    }
}

// The hum sounds while any wheel does; its level can start it late.
TEST(cPluginCommonToneWheel, HumFollowsTheSoundingWheels)
{
    Organ organ(noiseBank());
    organ.drawbars(kUpper, kOnly8);
    organ.on(0, 60);
    organ.on(0, 64);
    organ.play(50);
    EXPECT_EQ(organ.busy(26, 60), 1);
    EXPECT_GT(tone(organ.play(200), organbank::kHumHz), 0.01);
    organ.off(0, 60);
    organ.play(200);
    EXPECT_EQ(organ.busy(26), 1);
    organ.off(0, 64);
    organ.play(300);
    EXPECT_EQ(organ.busy(26), 0);

    organ.control(0, 52, 0);
    organ.on(0, 60);
    organ.play(50);
    EXPECT_EQ(organ.busy(26), 0);
    organ.control(0, 52, 90);
    organ.play(50);
    EXPECT_EQ(organ.busy(26), 1);
}

// The rotor noise loops while the rotor runs fast; braking releases it and plays one slow noise.
TEST(cPluginCommonToneWheel, RotorNoiseFollowsTheRotor)
{
    Organ organ(noiseBank());
    organ.control(0, 37, 1);
    organ.play(20);
    EXPECT_EQ(organ.busy(29), 0); // switched off
    organ.control(0, 36, 1);
    organ.play(20);
    EXPECT_EQ(organ.busy(29, 61), 1);
    organ.control(0, 37, 1);
    organ.play(20);
    EXPECT_EQ(organ.busy(29, 61), 1);
    organ.control(0, 38, 1);
    organ.play(20);
    EXPECT_EQ(organ.busy(29, 60), 1);
    organ.play(300);
    EXPECT_EQ(organ.busy(29), 0);
}

// Through the engine: the rotary speaker, switched on and fast, ramps its rotors in their times
// and makes left and right differ.
TEST(cPluginCommonToneWheel, RotarySpeakerRampsAndSpreadsTheSound)
{
    Organ organ(c3Bank());
    organ.drawbars(kUpper, { 8, 8, 8, 8, 0, 0, 0, 0, 0 });
    organ.control(0, 36, 1);
    organ.control(0, 37, 1);
    organ.on(0, 60);
    organ.on(0, 67);
    harness::Stereo out;
    organ.rig().harness().render(organ.rig().harness().blocksFor(0.75), out);
    auto* module = dynamic_cast<cDspEffectToneWheel*>(organ.model()->getEffect());
    ASSERT_NE(module, nullptr);
    EXPECT_NEAR(module->getSpeaker().getHornSpeed() * 60.0f, (36.72f + 410.94f) / 2.0f, 5.0f);
    organ.rig().harness().render(organ.rig().harness().blocksFor(0.76), out);
    EXPECT_FLOAT_EQ(module->getSpeaker().getHornSpeed() * 60.0f, 410.94f);
    EXPECT_LT(module->getSpeaker().getBassSpeed() * 60.0f, 387.0f);
    organ.rig().harness().render(organ.rig().harness().blocksFor(4.5), out);
    EXPECT_FLOAT_EQ(module->getSpeaker().getBassSpeed() * 60.0f, 387.12f);

    harness::Stereo tail;
    organ.rig().harness().render(organ.rig().harness().blocksFor(1.0), tail);
    std::vector<float> diff(tail.left.size());
    for (size_t i = 0; i < diff.size(); ++i)
        diff[i] = tail.left[i] - tail.right[i];
    EXPECT_GT(audio::rms(tail.left), 0.01);
    EXPECT_GT(audio::rms(diff), 0.1 * audio::rms(tail.left));
}

// Two engines at two rates each keep their own organ: their own model and module, rotor ramps
// counted at their own rate, and notes and All Notes Off of one leave the other alone.
TEST(cPluginCommonToneWheel, TwoEnginesAtTwoRatesShareNoOrganState)
{
    struct Engine
    {
        explicit Engine(float rate) : h(rate)
        {
            h.addBank(c3Bank());
            for (int channel = 1; channel < 16; ++channel)
                h.selectPreset(channel, 0, organbank::kPlainProgram);
            h.selectPreset(0, 0, kUpper);
            for (int bar = 0; bar < 9; ++bar)
                h.channelParameter(0, 1000 + bar, bar == 2 ? 8 : 0);
            h.channelParameter(0, 1036, 1);
            h.channelParameter(0, 1037, 1);
            h.noteOn(0, 60, 100);
        }
        cDspEffectToneWheel* module()
        {
            auto* model = static_cast<cPluginCommonToneWheel*>(h.synth().getSharedObject("/plugin/tonewheel/0/0/0")->m_object);
            return model != nullptr ? dynamic_cast<cDspEffectToneWheel*>(model->getEffect()) : nullptr;
        }
        harness::EngineHarness h;
    };
    Engine a(44100.0f);
    Engine b(48000.0f);
    ASSERT_NE(a.module(), nullptr);
    ASSERT_NE(b.module(), nullptr);
    EXPECT_NE(a.module(), b.module());
    EXPECT_EQ(a.module()->getSpeaker().getSampleRate(), 44100.0f);
    EXPECT_EQ(b.module()->getSpeaker().getSampleRate(), 48000.0f);

    // The horn lands after 1.5 s: 1033 blocks at 44.1 kHz, 1125 at 48 kHz.
    harness::Stereo outA, outB;
    for (int block = 0; block < 1040; ++block)
    {
        a.h.render(1, outA);
        b.h.render(1, outB);
    }
    EXPECT_EQ(a.module()->getSpeaker().getHornCount(), 0);
    EXPECT_GT(b.module()->getSpeaker().getHornCount(), 0);
    EXPECT_GT(audio::rms(outA.left), 0.01);
    EXPECT_GT(audio::rms(outB.left), 0.01);

    a.h.controlChange(0, 123, 0);
    harness::Stereo tailA, tailB;
    a.h.render(a.h.blocksFor(0.5), tailA);
    b.h.render(b.h.blocksFor(0.5), tailB);
    const size_t n = 4096;
    EXPECT_LT(audio::rms(tailA.left.data() + tailA.left.size() - n, n), 1e-4);
    EXPECT_GT(audio::rms(tailB.left.data() + tailB.left.size() - n, n), 0.01);
}

// Drawbar positions, the leakage scale and the percussion bar kinds as the controls set them.
TEST(cPluginCommonToneWheel, ControlsSetBarsLeakageAndPercussionKinds)
{
    Organ organ(c3Bank());
    cPluginCommonToneWheel* model = organ.model();
    ASSERT_NE(model, nullptr);
    std::vector<cBusBar>& upper = model->getKeyboard(kUpper).busBars();
    organ.control(0, 4, 9);
    EXPECT_EQ(upper[4].m_value, 8);
    EXPECT_FLOAT_EQ(upper[4].m_gain, 1.0f);
    organ.control(0, 4, 1);
    EXPECT_NEAR(upper[4].m_gain, std::pow(10.0f, -21.0f / 20.0f), 1e-6f);
    organ.control(0, 4, -1);
    EXPECT_EQ(upper[4].m_value, 0);
    EXPECT_EQ(upper[4].m_gain, 0.0f);

    struct Leak
    {
        int value;
        float db;
        float control;
    };
    for (const Leak& l : { Leak{ 0, -100.0f, 0.0f }, Leak{ 32, -12.0f, 0.2511886f }, Leak{ 64, 0.0f, 1.0f },
                           Leak{ 127, 5.90625f, 1.9739f } })
    {
        organ.control(0, 51, l.value);
        EXPECT_FLOAT_EQ(model->getLeakageDb(), l.db) << l.value;
        EXPECT_NEAR(model->getLeakageControl().m_value, l.control, 1e-4f) << l.value;
    }

    // Kinds of the 4', 2 2/3' and 1' bars by manual, switch and harmonic.
    struct Kinds
    {
        int manual, on, harmonic;
        int k4, k223, k1;
    };
    const Kinds rows[] = { { 0, 1, 0, 1, 0, 3 }, { 0, 1, 1, 0, 1, 3 }, { 0, 0, 1, 0, 0, 0 },
                           { 1, 1, 0, 1, 2, 3 }, { 1, 1, 1, 2, 1, 3 }, { 1, 0, 0, 2, 2, 2 } };
    for (const Kinds& k : rows)
    {
        organ.control(0, 13, k.manual);
        organ.control(0, 9, k.on);
        organ.control(0, 12, k.harmonic);
        std::vector<cBusBar>& bars = model->getKeyboard(k.manual).busBars();
        EXPECT_EQ(bars[3].m_kind, k.k4) << k.manual << k.on << k.harmonic;
        EXPECT_EQ(bars[4].m_kind, k.k223) << k.manual << k.on << k.harmonic;
        EXPECT_EQ(bars[8].m_kind, k.k1) << k.manual << k.on << k.harmonic;
        if (k.manual == 1)
        {
            EXPECT_EQ(upper[3].m_kind, 0); // the upper manual went back to its neutral kind
        }
    }
}
