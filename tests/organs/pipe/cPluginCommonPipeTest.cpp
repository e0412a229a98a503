#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "organs/pipe/cPluginCommonPipe.h"
#include "support/AudioMeasure.h"
#include "support/KindRig.h"
#include "support/ModulationMeasure.h"
#include "support/OrganBank.h"

namespace
{
using kindrig::tone;
using organbank::stopHz;

constexpr int kUpper = 0;
constexpr int kLower = 1;
constexpr int kPedal = 2;
constexpr int kStopLayer = 20;

const std::string& pipeBank()
{
    static const std::string path = organbank::writeStops("pipe_organ.sf2", 12);
    return path;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// One pipe organ: upper manual on channel 0, lower on 1, pedal on 2.
class Pipe
{
public:
    Pipe() : m_rig(pipeBank(), kUpper, 0)
    {
        m_rig.harness().selectPreset(1, 0, kLower);
        m_rig.harness().selectPreset(2, 0, kPedal);
        for (int channel = 3; channel < 16; ++channel)
            m_rig.harness().selectPreset(channel, 0, organbank::kPlainProgram);
        m_rig.play(20);
    }
    void control(int channel, int index, int value) { m_rig.harness().channelParameter(channel, 1000 + index, value); }
    void on(int channel, int key) { m_rig.harness().noteOn(channel, key, 100); }
    void off(int channel, int key) { m_rig.harness().noteOff(channel, key); }
    void cc(int channel, int controller, int value) { m_rig.harness().controlChange(channel, controller, value); }
    std::vector<float> play(double ms) { return m_rig.play(ms); }
    int busy(int key = -1) const { return m_rig.busyVoices(kStopLayer, key); }
    cPluginCommonPipe* model()
    {
        const cSynthSharedObject* entry = m_rig.harness().synth().getSharedObject("/plugin/pipe/0/0/0");
        return entry != nullptr ? static_cast<cPluginCommonPipe*>(entry->m_object) : nullptr;
    }
    kindrig::Rig& rig() { return m_rig; }

private:
    kindrig::Rig m_rig;
};
}

// Each register control of each manual sounds that manual's stop of the register, and its
// drawbar-like value sets the level: lower values play softer, 0 switches the register off.
TEST(cPluginCommonPipe, EachRegisterSoundsItsOwnStopAtItsLevel)
{
    struct Case
    {
        int manual;
        int firstControl;
    };
    for (const Case c : { Case{ kUpper, 0 }, Case{ kLower, 14 }, Case{ kPedal, 23 } })
        for (int reg = 0; reg < 7; ++reg)
        {
            SCOPED_TRACE("manual " + std::to_string(c.manual) + " register " + std::to_string(reg));
            Pipe pipe;
            pipe.on(c.manual, 60);
            pipe.play(100);
            EXPECT_EQ(pipe.busy(), 0); // every register starts off
            pipe.control(c.manual, c.firstControl + reg, 8);
            pipe.play(100);
            const std::vector<float> full = pipe.play(250);
            const double level = tone(full, stopHz(c.manual, reg, 0));
            ASSERT_GT(level, 0.01);
            EXPECT_NEAR(audio::rms(full) * std::sqrt(2.0), level, 0.1 * level); // only that stop
            pipe.control(c.manual, c.firstControl + reg, 3);
            pipe.play(100);
            EXPECT_LT(db(tone(pipe.play(250), stopHz(c.manual, reg, 0)) / level), -3.0);
            pipe.control(c.manual, c.firstControl + reg, 0);
            pipe.play(200);
            EXPECT_EQ(pipe.busy(), 0);
        }
}

// A key struck again soon after its release picks the stop's fast-repeat samples (an octave up
// in the fixture); after a pause the normal ones. Switching a register on under a held key
// always takes the normal ones.
TEST(cPluginCommonPipe, QuickRepeatsPickTheShortenedSamples)
{
    Pipe pipe;
    pipe.on(kUpper, 60);
    pipe.control(kUpper, 0, 8);
    pipe.play(100);
    const double base = stopHz(kUpper, 0, 0);
    std::vector<float> audio = pipe.play(200);
    EXPECT_GT(tone(audio, base), 0.01);
    EXPECT_LT(tone(audio, 2 * base), 0.001);

    pipe.off(kUpper, 60);
    pipe.play(40);
    pipe.on(kUpper, 60);
    pipe.play(100);
    audio = pipe.play(200);
    EXPECT_GT(tone(audio, 2 * base), 0.01);
    EXPECT_LT(tone(audio, base), 0.001);

    pipe.off(kUpper, 60);
    pipe.play(500);
    pipe.on(kUpper, 60);
    pipe.play(100);
    audio = pipe.play(200);
    EXPECT_GT(tone(audio, base), 0.01);
    EXPECT_LT(tone(audio, 2 * base), 0.001);
}

// With the coupler on, the upper manual plays the lower too; a lower key held by its own
// manual and by the coupler sounds until both have let it go.
TEST(cPluginCommonPipe, CouplerPlaysTheLowerManualFromTheUpper)
{
    Pipe pipe;
    pipe.control(kUpper, 0, 8);
    pipe.control(kLower, 14, 8);
    const double upper = stopHz(kUpper, 0, 0);
    const double lower = stopHz(kLower, 0, 0);
    pipe.on(kUpper, 60);
    pipe.play(100);
    EXPECT_LT(tone(pipe.play(200), lower), 0.001);
    pipe.control(kUpper, 8, 4); // 4 is still off
    pipe.play(100);
    EXPECT_LT(tone(pipe.play(200), lower), 0.001);
    pipe.control(kUpper, 8, 5); // couples the held key
    pipe.play(100);
    std::vector<float> audio = pipe.play(200);
    EXPECT_GT(tone(audio, upper), 0.01);
    EXPECT_GT(tone(audio, lower), 0.01);

    pipe.on(kLower, 60); // already sounding: not restarted
    pipe.play(50);
    EXPECT_EQ(pipe.busy(60), 2);
    pipe.off(kLower, 60);
    pipe.play(200);
    EXPECT_GT(tone(pipe.play(200), lower), 0.01); // the coupler still holds it
    pipe.off(kUpper, 60);
    pipe.play(300);
    EXPECT_EQ(pipe.busy(), 0);

    pipe.control(kUpper, 8, 0);
    pipe.on(kUpper, 62);
    pipe.play(100);
    EXPECT_EQ(pipe.busy(62), 1);
}

// Controller 11 and the expression floor set the swell; the tremulant beats at its kind's rate.
TEST(cPluginCommonPipe, ExpressionAndTremulantGiveTheirDepthAndRate)
{
    Pipe pipe;
    pipe.control(kUpper, 0, 8);
    pipe.on(kUpper, 60);
    pipe.play(200);
    const double hz = stopHz(kUpper, 0, 0);
    const double full = tone(pipe.play(300), hz);
    ASSERT_GT(full, 0.01);
    pipe.cc(kUpper, 11, 0);
    pipe.play(300);
    EXPECT_LT(tone(pipe.play(200), hz), full * 1e-3);
    pipe.control(kUpper, 49, 64);
    pipe.play(300);
    EXPECT_NEAR(db(tone(pipe.play(300), hz) / full), db(std::pow(64.0 / 127.0, 2.0)), 0.5);
    pipe.cc(kUpper, 11, 127);

    struct Case
    {
        int kind;
        double rate;
        double depth;
    };
    for (const Case c : { Case{ 0, 3.3, 0.24 }, Case{ 5, 4.8, 0.30 }, Case{ 9, 4.8, 0.30 } })
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        pipe.control(kUpper, 34, c.kind);
        pipe.control(kUpper, 32, 1);
        pipe.play(1500);
        const std::vector<float> audio = pipe.play(3000);
        // Level per 10 ms window.
        std::vector<double> levels;
        for (size_t i = 0; i + 480 <= audio.size(); i += 480)
            levels.push_back(audio::rms(audio.data() + i, 480));
        EXPECT_NEAR(modulation::oscillationRate(levels, 100.0), c.rate, 0.25);
        const double swing = (modulation::highest(levels) - modulation::lowest(levels)) / modulation::highest(levels);
        EXPECT_NEAR(swing, 2 * c.depth / (1 + c.depth), 0.08);
        pipe.control(kUpper, 32, 0);
        pipe.play(1500);
    }
}

// Release, All Notes Off, a program change and the organ's removal each leave it silent; after
// All Notes Off the keys are free to be struck again.
TEST(cPluginCommonPipe, EverythingStopsOnReleaseAllNotesOffAndRemoval)
{
    enum End
    {
        kRelease,
        kAllNotesOff,
        kProgramChange,
        kRemoval,
    };
    for (End end : { kRelease, kAllNotesOff, kProgramChange, kRemoval })
    {
        SCOPED_TRACE("end " + std::to_string(end));
        Pipe pipe;
        for (int reg = 0; reg < 7; ++reg)
        {
            pipe.control(kUpper, reg, 8);
            pipe.control(kPedal, 23 + reg, 8);
        }
        pipe.control(kUpper, 8, 8);
        pipe.control(kLower, 14, 8);
        for (int key : { 48, 60, 64, 67 })
            pipe.on(kUpper, key);
        pipe.on(kPedal, 36);
        pipe.play(200);
        ASSERT_EQ(pipe.busy(), 4 * 7 + 4 + 7);
        switch (end)
        {
        case kRelease:
            for (int key : { 48, 60, 64, 67 })
                pipe.off(kUpper, key);
            pipe.off(kPedal, 36);
            break;
        case kAllNotesOff:
            pipe.cc(kUpper, 123, 0);
            pipe.cc(kPedal, 123, 0);
            break;
        case kProgramChange:
            // Held keys outlive the change, as on any instrument, and end with their release.
            for (int channel = 0; channel < 3; ++channel)
                pipe.rig().harness().selectPreset(channel, 0, organbank::kPlainProgram);
            pipe.play(100);
            EXPECT_EQ(pipe.busy(), 4 * 7 + 4 + 7);
            for (int key : { 48, 60, 64, 67 })
                pipe.off(kUpper, key);
            pipe.off(kPedal, 36);
            break;
        case kRemoval:
            for (int channel = 0; channel < 3; ++channel)
                pipe.rig().harness().synth().getChannel(channel)->reset();
            pipe.rig().harness().engine().commitMessages();
            break;
        }
        pipe.play(400);
        EXPECT_EQ(pipe.busy(), 0);
        EXPECT_LT(audio::peak(pipe.play(100)), 1e-4);
        if (end == kAllNotesOff)
        {
            pipe.on(kUpper, 60);
            pipe.play(100);
            EXPECT_EQ(pipe.busy(60), 7 + 1);
        }
        if (end == kProgramChange || end == kRemoval)
        {
            EXPECT_EQ(pipe.model(), nullptr);
        }
    }
}

TEST(cPluginCommonPipe, KeysOutsideTheKeyboardAreRefused)
{
    Pipe pipe;
    pipe.control(kUpper, 0, 8);
    pipe.control(kUpper, 8, 8);
    ASSERT_NE(pipe.model(), nullptr);
    for (int manual : { 0, 1, 2, 5 })
        for (int key : { -1, 128, 100000 })
        {
            pipe.model()->onKeyOn(manual, key, 100);
            pipe.model()->onKeyOff(manual, key, 64);
        }
    pipe.play(100);
    EXPECT_EQ(pipe.busy(), 0);
}

// The brilliance shelf lifts or cuts the stops above 1 kHz and leaves the low ones alone.
TEST(cPluginCommonPipe, BrillianceShapesTheHighStops)
{
    Pipe pipe;
    pipe.control(kUpper, 6, 8);
    pipe.on(kUpper, 84);
    pipe.on(kUpper, 36);
    pipe.play(300);
    const double high = stopHz(kUpper, 6, 0) * 4.0;
    const double low = stopHz(kUpper, 6, 0) / 2.0;
    std::vector<float> audio = pipe.play(300);
    const double flatHigh = tone(audio, high);
    const double flatLow = tone(audio, low);
    for (const int db12 : { 12, 40, -12, -40 })
    {
        SCOPED_TRACE(db12);
        pipe.control(kUpper, 48, db12);
        pipe.play(300);
        audio = pipe.play(300);
        EXPECT_NEAR(std::abs(db(tone(audio, high) / flatHigh)), 10.5, 1.5);
        EXPECT_GT(db12 > 0 ? db(tone(audio, high) / flatHigh) : -db(tone(audio, high) / flatHigh), 0.0);
        EXPECT_NEAR(db(tone(audio, low) / flatLow), 0.0, 1.0);
    }
}
