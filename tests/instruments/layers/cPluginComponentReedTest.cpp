#include <gtest/gtest.h>

#include <vector>

#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponentHeldKeys.h"
#include "instruments/layers/cPluginComponentOrganClick.h"
#include "instruments/layers/cPluginComponentOrganPercussion.h"
#include "support/LayerRig.h"

using layers::LayerRig;
using layers::VoiceInfo;

namespace
{
enum
{
    kOrganProgram = 3,
    kHammondProgram = 5,
    kAccordionProgram = 15,
};

std::vector<int> velocities(const std::vector<VoiceInfo>& voices, int layer)
{
    std::vector<int> list;
    for (const VoiceInfo& voice : voices)
        if (voice.layer == layer)
            list.push_back(voice.velocity);
    return list;
}

// The shortening value the reed voices of the next strike of key 60 get.
int strikeShortening(LayerRig& rig)
{
    const int64_t mark = rig.mark();
    rig.noteOn(60);
    const std::vector<VoiceInfo> voices = rig.voices(mark);
    for (const VoiceInfo& voice : voices)
        if (voice.layer == 30)
            return voice.shortening;
    return -1;
}
}

// A reed struck again soon after its sound ended speaks shorter: its voices get a shortening
// value from the time since the key's sound ended (by note-off, or by the pedal letting go).
TEST(cPluginComponentReed, RestrikesGetTheirShorteningFromTheTimeSinceTheSoundEnded)
{
    LayerRig rig;
    rig.select(kAccordionProgram);
    EXPECT_EQ(strikeShortening(rig), 1) << "first strike";
    struct Case
    {
        int gapMs;
        int shortening;
    };
    for (const Case& c : { Case{ 0, 127 }, Case{ 70, 105 }, Case{ 150, 70 }, Case{ 378, 2 }, Case{ 400, 1 } })
    {
        SCOPED_TRACE(c.gapMs);
        rig.advance(500);
        rig.noteOff(60);
        rig.advance(c.gapMs);
        EXPECT_EQ(strikeShortening(rig), c.shortening);
    }

    // Held by the pedal: the sound ends, and the stamp is taken, when the pedal lets go.
    rig.cc(64, 127);
    rig.noteOff(60);
    rig.advance(1000);
    rig.cc(64, 0);
    rig.advance(70);
    EXPECT_EQ(strikeShortening(rig), 105);
    rig.noteOff(60);
    rig.render(0.4);
    EXPECT_TRUE(velocities(rig.voices(), 30).empty());
}

// The sound-off noise plays once when a key's sound ends, at the key's note-on velocity.
TEST(cPluginComponentSoundOffNoise, PlaysWhenTheKeysSoundEnds)
{
    struct Step
    {
        int controller; // -1 note-on of key 60, -2 its note-off
        int value;
        std::vector<int> noises;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "note-off", { { -1, 90, {} }, { -2, 30, { 90 } } } },
        { "held by the pedal", { { 64, 127, {} }, { -1, 90, {} }, { -2, 30, {} }, { 64, 0, { 90 } } } },
        { "held by sostenuto",
          { { -1, 90, {} }, { 66, 127, {} }, { -2, 30, {} }, { 64, 127, {} }, { 64, 0, {} }, { 66, 0, { 90 } } } },
        { "a second note-on replaces the first", { { -1, 90, {} }, { -1, 50, {} }, { -2, 30, { 50 } }, { -2, 30, {} } } },
        { "all notes off lets the key up", { { -1, 90, {} }, { 123, 0, { 90 } }, { -2, 30, {} } } },
        { "all notes off leaves the pedal's note", { { 64, 127, {} }, { -1, 90, {} }, { 123, 0, {} }, { 64, 0, { 90 } } } },
        { "all sound off is silent", { { -1, 90, {} }, { 120, 0, {} }, { -2, 30, {} } } },
    };
    for (const int program : { kOrganProgram, kAccordionProgram })
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "program " << program << ": " << c.name);
            LayerRig rig;
            rig.select(program);
            for (const Step& step : c.steps)
            {
                const int64_t mark = rig.mark();
                if (step.controller == -1)
                    rig.noteOn(60, step.value);
                else if (step.controller == -2)
                    rig.noteOff(60, step.value);
                else
                    rig.cc(step.controller, step.value);
                EXPECT_EQ(velocities(rig.voices(mark), 11), step.noises);
            }
        }
    }
}

// What a pedal starts as it lets a key go (a reed's valve air, an organ's release noise or key
// click) sounds for that key, as what the key's own note-off starts does: the engine
// counts the key sounding until it ends, which tells a CLAP host when the key's voice has ended.
TEST(cPluginComponentSoundOffNoise, WhatThePedalStartsAsItLetsAKeyGoSoundsForThatKey)
{
    struct Case
    {
        const char* name;
        int program;
        int layer; // the release noise's
    };
    for (const Case& c : { Case { "organ", kOrganProgram, 11 }, Case { "accordion", kAccordionProgram, 11 },
                           Case { "organ's key click", kHammondProgram, cPluginComponentOrganClick::kReleaseLayer } })
    {
        SCOPED_TRACE(c.name);
        LayerRig rig;
        rig.select(c.program);
        rig.setRandom(48); // a key click at release
        rig.cc(64, 127);
        rig.noteOn(60);
        rig.render(0.05);
        rig.noteOff(60);
        rig.render(0.05);
        const int64_t mark = rig.mark();
        rig.cc(64, 0);
        int noises = 0;
        for (const VoiceInfo& voice : rig.voices(mark))
            if (voice.layer == c.layer)
            {
                ++noises;
                EXPECT_EQ(60, voice.noteKey) << "a release noise that sounds for no key";
            }
        EXPECT_GT(noises, 0) << "no release noise";
    }
}

// Key clicks: the random number picks the click's velocity from the press and release tables;
// about half of them are silent. A silent release still ends the key.
TEST(cPluginComponentOrganClick, RandomNumbersPickTheClicks)
{
    struct Case
    {
        int random;
        std::vector<int> press;
        std::vector<int> release;
    };
    const Case cases[] = {
        { 48, { 127 }, { 127 } }, // index 48 of both
        { 30, { 40 }, { 20 } },
        { 26, { 20 }, { 20 } },
        { 25, {}, {} },
        { 10, {}, {} },
        { 49, {}, { 127 } },      // press index 0
        { 88, { 100 }, { 100 } }, // press index 39, release 38
        { -1, { 100 }, { 127 } }, // taken unsigned: 4294967295 % 49 = 38, % 50 = 45
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.random);
        LayerRig rig;
        rig.select(kHammondProgram);
        auto* click = dynamic_cast<cPluginComponentOrganClick*>(rig.instrument()->getComponent(1));
        ASSERT_NE(click, nullptr);
        rig.setRandom(c.random);
        int64_t mark = rig.mark();
        rig.noteOn(60, 100);
        EXPECT_EQ(velocities(rig.voices(mark), 18), c.press);
        mark = rig.mark();
        rig.noteOff(60);
        EXPECT_EQ(velocities(rig.voices(mark), 17), c.release);
        EXPECT_EQ(click->getRecordCount(), 0);
    }
}

// Single-trigger percussion: the first key after all are up sounds at its velocity, later keys
// weaker by e^(-t/150 ms) from the arming, and the first that comes to 0 disarms it until every
// key (held or sustained) is up.
TEST(cPluginComponentOrganPercussion, TriggerArmsOnceAndDecays)
{
    LayerRig rig;
    rig.select(kHammondProgram);
    auto percussion = [&](int key, int velocity) {
        const int64_t mark = rig.mark();
        rig.noteOn(key, velocity);
        return velocities(rig.voices(mark), 19);
    };
    EXPECT_EQ(percussion(60, 100), std::vector<int>{ 100 });
    rig.advance(150);
    EXPECT_EQ(percussion(64, 100), std::vector<int>{ 36 });
    rig.advance(550);
    EXPECT_TRUE(percussion(67, 100).empty()) << "100 e^-4.67 truncates to 0";
    rig.advance(1);
    EXPECT_TRUE(percussion(69, 127).empty()) << "disarmed";
    const std::vector<float> held = rig.render(0.1);
    EXPECT_GT(LayerRig::level(held, 19), 0.02);
    for (const int key : { 60, 64, 67, 69 })
        rig.noteOff(key);
    rig.render(0.3);
    EXPECT_TRUE(velocities(rig.voices(), 19).empty()) << "released with their keys";

    EXPECT_EQ(percussion(72, 90), std::vector<int>{ 90 }) << "re-armed";
    rig.noteOff(72);

    // A key held only by the pedal keeps the trigger from re-arming.
    rig.cc(64, 127);
    EXPECT_EQ(percussion(60, 100), std::vector<int>{ 100 });
    rig.noteOff(60);
    rig.advance(1000);
    EXPECT_TRUE(percussion(62, 100).empty());
    rig.cc(64, 0);
    rig.noteOff(62);
    EXPECT_EQ(percussion(62, 100), std::vector<int>{ 100 });
}
