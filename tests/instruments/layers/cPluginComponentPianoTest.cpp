#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponentDamperNoise.h"
#include "instruments/layers/cPluginComponentHammerNoise.h"
#include "support/LayerRig.h"

using layers::LayerRig;
using layers::VoiceInfo;

namespace
{
enum
{
    kPianoProgram = 1,
    kHarpsichordProgram = 4,
    kMetronomeProgram = 6,
};

// Velocities of the busy voices of one layer, in start order.
std::vector<int> velocities(const std::vector<VoiceInfo>& voices, int layer)
{
    std::vector<int> list;
    for (const VoiceInfo& voice : voices)
        if (voice.layer == layer)
            list.push_back(voice.velocity);
    return list;
}

// One step of a scenario: move the clock, then send a controller (or a note when the
// controller is negative: -1 note-on, -2 note-off of key 60).
struct Step
{
    int advanceMs;
    int controller;
    int value;
};

void play(LayerRig& rig, const std::vector<Step>& steps)
{
    for (const Step& step : steps)
    {
        rig.advance(step.advanceMs);
        if (step.controller == -1)
            rig.noteOn(60, step.value);
        else if (step.controller == -2)
            rig.noteOff(60, step.value);
        else
            rig.cc(step.controller, step.value);
    }
}
}

// The key layer's restrike rules with the sustain pedal: a restrike ends the sustained strikes
// that were not more than 10 louder, takes the louder ones back under the key, and one note-off
// then ends the newest strike with every strike it took back. Measured by the piano voices still
// sounding once the releases have died away.
TEST(cPluginComponentPiano, RestrikesEndOrTakeBackTheSustainedStrikes)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> sounding;
    };
    const Case cases[] = {
        { "a restrike as loud ends the sustained strike",
          { { 0, 64, 127 }, { 0, -1, 80 }, { 0, -2, 64 }, { 0, -1, 85 } }, { 85 } },
        { "a restrike 10 softer still ends it", { { 0, 64, 127 }, { 0, -1, 80 }, { 0, -2, 64 }, { 0, -1, 70 } }, { 70 } },
        { "a softer restrike takes it back", { { 0, 64, 127 }, { 0, -1, 80 }, { 0, -2, 64 }, { 0, -1, 60 } }, { 80, 60 } },
        { "one note-off sustains both",
          { { 0, 64, 127 }, { 0, -1, 80 }, { 0, -2, 64 }, { 0, -1, 60 }, { 0, -2, 64 } }, { 80, 60 } },
        { "the pedal then ends both",
          { { 0, 64, 127 }, { 0, -1, 80 }, { 0, -2, 64 }, { 0, -1, 60 }, { 0, -2, 64 }, { 0, 64, 0 } }, {} },
        { "a taken-back strike is held by its key, not the pedal",
          { { 0, -1, 80 }, { 0, 64, 127 }, { 0, -2, 64 }, { 0, -1, 60 }, { 0, 64, 0 } }, { 80, 60 } },
        { "and the key's note-off ends both",
          { { 0, -1, 80 }, { 0, 64, 127 }, { 0, -2, 64 }, { 0, -1, 60 }, { 0, 64, 0 }, { 0, -2, 64 } }, {} },
        { "without a pedal a double strike needs two note-offs", { { 0, -1, 80 }, { 0, -1, 70 }, { 0, -2, 64 } }, { 70 } },
        { "sostenuto holds a key held when it went down",
          { { 0, -1, 80 }, { 0, 66, 127 }, { 0, -2, 64 }, { 0, 64, 127 }, { 0, 64, 0 } }, { 80 } },
        { "and lets it go when it comes up", { { 0, -1, 80 }, { 0, 66, 127 }, { 0, -2, 64 }, { 0, 66, 0 } }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayerRig rig;
        rig.select(kPianoProgram);
        play(rig, c.steps);
        rig.render(0.4);
        EXPECT_EQ(velocities(rig.voices(), 1), c.sounding);
    }
}

TEST(cPluginComponentPiano, LouderStrikesSoundLouder)
{
    double levels[2] = {};
    const int strikes[2] = { 40, 120 };
    for (int i = 0; i < 2; ++i)
    {
        LayerRig rig;
        rig.select(kPianoProgram);
        rig.noteOn(60, strikes[i]);
        const std::vector<float> audio = rig.render(0.1);
        levels[i] = LayerRig::level(audio, 1);
    }
    EXPECT_GT(levels[0], 0.001);
    EXPECT_GT(levels[1], levels[0] * 2.0);
}

// A bank may stack any number of zones on a key: the key layer starts no more voices than its
// record keeps, so every voice it starts is released with the key.
TEST(cPluginComponentPiano, StackedZonesAreAllReleased)
{
    LayerRig rig;
    rig.select(layers::kStackedPianoProgram);
    rig.noteOn(60);
    EXPECT_EQ(velocities(rig.voices(), 1).size(), 16u);
    rig.render(0.05);
    rig.noteOff(60);
    rig.render(0.4);
    EXPECT_TRUE(rig.voices().empty());
}

// A hammer noise is cut by a later strike of its key unless it was more than 20 louder.
TEST(cPluginComponentHammerNoise, RestrikesCutTheSofterNoisesOfTheKey)
{
    LayerRig rig;
    rig.select(kPianoProgram);
    auto* hammer = dynamic_cast<cPluginComponentHammerNoise*>(rig.instrument()->getComponent(4));
    ASSERT_NE(hammer, nullptr);
    auto recorded = [&] {
        std::vector<int> list;
        for (int i = 0; i < hammer->getRecordCount(); ++i)
            list.push_back(hammer->getRecord(i)->m_velocity);
        return list;
    };
    rig.noteOn(60, 100);
    rig.noteOn(60, 70);
    EXPECT_EQ(recorded(), (std::vector<int>{ 100, 70 }));
    rig.noteOn(62, 20);
    rig.noteOn(60, 90);
    EXPECT_EQ(recorded(), (std::vector<int>{ 20, 90 })) << "other keys keep theirs";
    rig.noteOff(60);
    EXPECT_EQ(recorded().size(), 2u) << "note-off leaves hammer noises alone";
    rig.cc(123, 0);
    EXPECT_EQ(recorded().size(), 2u) << "all notes off lets the keys up, as note-offs do";
    rig.cc(120, 0);
    EXPECT_TRUE(recorded().empty()) << "all sound off forgets them";
}

// The damper noise for each way the pedal can move: which noise plays (press on layer 3,
// release on layer 4, always key 108) at which velocity, with the travel timed on the engine
// clock.
TEST(cPluginComponentDamperNoise, PedalMovementsPlayTheirNoises)
{
    using Noises = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Noises noises;
    };
    const Case cases[] = {
        { "jump down", { { 0, 64, 127 } }, { { 3, 61 } } },
        { "step down", { { 0, 64, 64 } }, { { 3, 95 } } },
        { "down in 15 ms", { { 0, 64, 20 }, { 15, 64, 64 } }, { { 3, 87 } } },
        { "down in 30 ms", { { 0, 64, 20 }, { 30, 64, 64 } }, { { 3, 63 } } },
        { "down in 100 ms", { { 0, 64, 20 }, { 100, 64, 64 } }, { { 3, 36 } } },
        { "down in 300 ms", { { 0, 64, 20 }, { 300, 64, 64 } }, { { 3, 1 } } },
        { "half down and back up", { { 0, 64, 20 }, { 10, 64, 0 } }, {} },
        { "up from 1 is no move", { { 0, 64, 1 } }, {} },
        { "jump up", { { 0, 64, 127 }, { 10, 64, 0 } }, { { 3, 61 }, { 4, 61 } } },
        { "step up", { { 0, 64, 127 }, { 10, 64, 1 } }, { { 3, 61 }, { 4, 95 } } },
        { "up in 15 ms", { { 0, 64, 127 }, { 10, 64, 20 }, { 15, 64, 0 } }, { { 3, 61 }, { 4, 87 } } },
        { "half up and back down", { { 0, 64, 127 }, { 10, 64, 20 }, { 10, 64, 100 } }, { { 3, 61 } } },
        { "within the down zone", { { 0, 64, 127 }, { 10, 64, 40 } }, { { 3, 61 } } },
        { "the same value again", { { 0, 64, 127 }, { 10, 64, 127 } }, { { 3, 61 } } },
        { "other controllers", { { 0, 65, 127 }, { 0, 66, 127 } }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayerRig rig;
        rig.select(kPianoProgram);
        const int64_t mark = rig.mark();
        play(rig, c.steps);
        Noises noises;
        for (const VoiceInfo& voice : rig.voices(mark))
        {
            EXPECT_EQ(voice.key, 108);
            noises.emplace_back(voice.layer, voice.velocity);
        }
        EXPECT_EQ(noises, c.noises);
    }
}

// The press noise holds until the pedal comes up; the release noise ends it, and needs the
// instrument to have played before: a pedal already down when it was connected makes no noise.
TEST(cPluginComponentDamperNoise, ReleaseEndsThePressNoiseAndNeedsAPlayedInstrument)
{
    LayerRig rig;
    rig.cc(64, 127);
    rig.select(kPianoProgram);
    auto* damper = dynamic_cast<cPluginComponentDamperNoise*>(rig.instrument()->getComponent(3));
    ASSERT_NE(damper, nullptr);
    EXPECT_EQ(damper->getPedalState(), cPluginComponentDamperNoise::kPedalDown);
    int64_t mark = rig.mark();
    rig.cc(64, 0);
    EXPECT_TRUE(rig.voices(mark).empty()) << "no voice yet: no release noise";

    rig.cc(64, 127);
    EXPECT_EQ(damper->getPressVoiceCount(), 1);
    const std::vector<float> pressed = rig.render(0.05);
    EXPECT_GT(LayerRig::level(pressed, 3), 0.005);
    mark = rig.mark();
    rig.cc(64, 0);
    EXPECT_EQ(damper->getPressVoiceCount(), 0);
    EXPECT_EQ(rig.startedLayers(mark), std::vector<int>{ 4 });
    const std::vector<float> released = rig.render(0.3);
    const std::vector<float> late(released.end() - 2400, released.end());
    EXPECT_LT(LayerRig::level(late, 3), 1e-4) << "the press noise was released";
}

// At most one key-off noise starts in 50 ms, counted on the engine clock.
TEST(cPluginComponentKeyOffNoise, OneNoiseIn50Milliseconds)
{
    struct Case
    {
        int gapMs;
        int noises;
    };
    for (const Case& c : { Case{ 30, 1 }, Case{ 49, 1 }, Case{ 50, 2 }, Case{ 60, 2 } })
    {
        SCOPED_TRACE(c.gapMs);
        LayerRig rig;
        rig.select(kPianoProgram);
        rig.advance(10);
        rig.noteOn(60);
        rig.noteOn(62);
        const int64_t tooSoon = rig.mark();
        rig.noteOff(60);
        EXPECT_TRUE(rig.startedLayers(tooSoon).empty()) << "within 50 ms of the instrument's start";
        rig.noteOn(60, 70);
        rig.advance(100);
        const int64_t mark = rig.mark();
        rig.noteOff(60, 64);
        rig.advance(c.gapMs);
        rig.noteOff(62, 80);
        const std::vector<VoiceInfo> voices = rig.voices(mark);
        EXPECT_EQ(velocities(voices, 2).size(), static_cast<size_t>(c.noises));
        EXPECT_EQ(velocities(voices, 2).front(), 70) << "played as the key was struck";
    }
}

// Played in time, with no hand on the clock: the quiet time counts rendered audio, so a release
// after a short hold and after a long one each sounds its noise at once, however fast the engine
// renders, and a second release 20 ms after one stays quiet.
TEST(cPluginComponentKeyOffNoise, ReleasesPlayedInTimeSoundTheirNoise)
{
    for (const double heldSeconds : { 0.06, 0.8 })
    {
        SCOPED_TRACE(heldSeconds);
        LayerRig rig;
        rig.select(kPianoProgram);
        // Releases at the neutral velocity 64: the noise then plays as loud as the key was struck.
        rig.noteOn(60, 100);
        rig.noteOn(64, 100);
        const std::vector<float> held = rig.render(heldSeconds);
        const int64_t mark = rig.mark();
        EXPECT_TRUE(velocities(rig.voices(), 2).empty()) << "no noise while the keys are held";
        rig.noteOff(60, 64);
        const std::vector<float> first = rig.render(0.02);
        rig.noteOff(64, 64);
        const std::vector<float> after = rig.render(0.05);
        EXPECT_GT(LayerRig::level(first, 2), 10.0 * LayerRig::level(held, 2));
        EXPECT_EQ(velocities(rig.voices(mark), 2), std::vector<int>{ 100 }) << "one noise for two releases 20 ms apart";
        rig.noteOn(60, 90);
        rig.render(0.01);
        rig.noteOff(60, 64);
        EXPECT_EQ(velocities(rig.voices(mark), 2), (std::vector<int>{ 100, 90 })) << "the next after 80 ms";
    }
}

// A preset can give the pedal and key-off noises a switch controller (106-111 by its control
// slot); at 0 the noise is off.
TEST(cPluginComponentKeyOffNoise, NoisesFollowTheirSwitchControllers)
{
    LayerRig rig;
    rig.select(layers::kSwitchedPianoProgram);
    rig.advance(100);
    for (const int value : { 0, 1 })
    {
        SCOPED_TRACE(value);
        rig.cc(106, value);
        rig.cc(107, value);
        rig.noteOn(60);
        rig.advance(100);
        const int64_t mark = rig.mark();
        rig.noteOff(60);
        rig.cc(64, 127);
        const std::vector<int> expected = value == 0 ? std::vector<int>{} : std::vector<int>{ 2, 3 };
        EXPECT_EQ(rig.startedLayers(mark), expected);
        rig.cc(64, 0);
        rig.advance(100);
    }
}

// A release noise follows the note that makes it: the strike's velocity, scaled by the fourth
// root of the release velocity's share of 64 (64 and 0 leave it as struck), so the quickest
// release lifts it by a fifth, not to twice the strike.
TEST(cPluginComponentOffNoise, ReleaseNoisesFollowTheStrikeAndTheRelease)
{
    struct Case
    {
        int strike;
        int release;
        int noise;
    };
    const Case cases[] = { { 30, 64, 30 }, { 127, 64, 127 }, { 100, 33, 85 }, { 30, 0, 30 },
                           { 100, 127, 119 }, { 64, 127, 76 }, { 127, 127, 127 }, { 1, 10, 1 } };
    for (const int program : { kHarpsichordProgram, kPianoProgram })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << "program " << program << ", strike " << c.strike << ", release "
                                              << c.release);
            LayerRig rig;
            rig.select(program);
            rig.advance(100);
            rig.noteOn(60, c.strike);
            rig.advance(100);
            const int64_t mark = rig.mark();
            rig.noteOff(60, c.release);
            const int layer = program == kHarpsichordProgram ? 15 : 2;
            EXPECT_EQ(velocities(rig.voices(mark), layer), std::vector<int>{ c.noise });
        }
}

// The one-shot layers: the harpsichord's release noise plays at note-off; one-shot voices ring
// out by themselves and no pedal holds them.
TEST(cPluginComponentOffNoise, OneShotsPlayAndEndByThemselves)
{
    LayerRig rig;
    rig.select(kHarpsichordProgram);
    rig.cc(64, 127);
    rig.noteOn(60, 100);
    const int64_t mark = rig.mark();
    rig.noteOff(60, 64);
    const std::vector<VoiceInfo> released = rig.voices(mark);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].layer, 15);
    EXPECT_EQ(released[0].velocity, 100);
    rig.render(0.4);
    EXPECT_EQ(velocities(rig.voices(), 15).size(), 0u) << "ended though the pedal is down";
    EXPECT_EQ(velocities(rig.voices(), 0).size(), 1u) << "the key layer is sustained";

    LayerRig piano;
    piano.select(kPianoProgram);
    piano.cc(64, 127);
    piano.noteOn(60, 100);
    piano.render(0.4);
    EXPECT_TRUE(velocities(piano.voices(), 7).empty()) << "Vessaro ended by itself";
    EXPECT_TRUE(velocities(piano.voices(), 6).empty()) << "hammer noise ended by itself";
    EXPECT_EQ(velocities(piano.voices(), 1).size(), 1u);
}
