#include <gtest/gtest.h>

#include <vector>

#include "instruments/model/cPluginBase.h"
#include "support/LayerRig.h"

using layers::LayerRig;
using layers::VoiceInfo;

namespace
{
constexpr int kElectricPianoProgram = 2;

int countLayer(const std::vector<VoiceInfo>& voices, int layer)
{
    int count = 0;
    for (const VoiceInfo& voice : voices)
        count += voice.layer == layer ? 1 : 0;
    return count;
}
}

// A restrike never ends the key's sustained strikes: both sound, and the pedal (or the key, for
// a strike taken back by the restrike) ends them together.
TEST(cPluginComponentEPiano, RestrikesStackAndEndTogether)
{
    LayerRig rig;
    rig.select(kElectricPianoProgram);
    rig.cc(64, 127);
    rig.noteOn(60, 100);
    rig.noteOff(60);
    rig.noteOn(60, 100);
    rig.render(0.3);
    EXPECT_EQ(countLayer(rig.voices(), 0), 2);
    rig.noteOff(60);
    rig.render(0.3);
    EXPECT_EQ(countLayer(rig.voices(), 0), 2) << "both sustained";
    rig.cc(64, 0);
    rig.render(0.3);
    EXPECT_EQ(countLayer(rig.voices(), 0), 0);

    rig.cc(64, 127);
    rig.noteOn(60, 100);
    rig.noteOff(60);
    rig.noteOn(60, 100);
    rig.cc(64, 0);
    rig.render(0.3);
    EXPECT_EQ(countLayer(rig.voices(), 0), 2) << "the taken-back strike follows its key";
    const std::vector<float> held = rig.render(0.05);
    EXPECT_GT(LayerRig::level(held, 0), 0.02);
    rig.noteOff(60);
    rig.render(0.3);
    EXPECT_EQ(countLayer(rig.voices(), 0), 0);
    EXPECT_LT(LayerRig::level(rig.render(0.05), 0), 1e-4);
}

// The release noise's velocity falls with the time the key was held, over the key's decay time
// (6 s in the bass down to 0.4 s in the treble), never below 10 nor, for a softer strike, below
// the strike: a soft note's thump is never louder than the note.
TEST(cPluginComponentEpOffNoise, ReleaseVelocityDecaysWithTheHeldTime)
{
    struct Case
    {
        int key;
        int strike;
        int heldMs;
        int expected;
    };
    const Case cases[] = {
        { 64, 100, 0, 100 },   { 64, 100, 4000, 36 }, { 64, 100, 20000, 10 }, { 96, 127, 1000, 10 },
        { 28, 100, 6000, 36 }, { 20, 100, 6000, 36 }, { 108, 127, 400, 46 },  { 80, 90, 0, 90 },
        { 60, 1, 100, 1 },     { 96, 5, 1000, 5 },    { 64, 20, 20000, 10 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " held " << c.heldMs);
        LayerRig rig;
        rig.select(kElectricPianoProgram);
        rig.noteOn(c.key, c.strike);
        rig.advance(c.heldMs);
        const int64_t mark = rig.mark();
        rig.noteOff(c.key, 127);
        std::vector<int> noise;
        for (const VoiceInfo& voice : rig.voices(mark))
            if (voice.layer == 10)
                noise.push_back(voice.velocity);
        EXPECT_EQ(noise, std::vector<int>{ c.expected });
    }

    // A key never struck on this instrument plays the floor (the keyboard passes no such note-off;
    // the instrument gets it directly).
    LayerRig rig;
    rig.select(kElectricPianoProgram);
    const int64_t mark = rig.mark();
    rig.instrument()->noteOff(70, 100);
    ASSERT_EQ(countLayer(rig.voices(mark), 10), 1);
    EXPECT_EQ(rig.voices(mark).front().velocity, 10);
}

// Played in time, with no hand on the clock: the thump after a release weakens with the hold
// the engine rendered (key 64 decays over 4 s), however fast it renders.
TEST(cPluginComponentEpOffNoise, ThumpFollowsTheRenderedHold)
{
    struct Case
    {
        double heldSeconds;
        int velocity; // 100 × e^(-held / 4 s)
    };
    double levels[2] = {};
    const Case cases[] = { { 0.05, 98 }, { 3.0, 47 } };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(cases[i].heldSeconds);
        LayerRig rig;
        rig.select(kElectricPianoProgram);
        rig.noteOn(64, 100);
        rig.render(cases[i].heldSeconds);
        const int64_t mark = rig.mark();
        rig.noteOff(64);
        std::vector<int> thump;
        for (const VoiceInfo& voice : rig.voices(mark))
            if (voice.layer == 10)
                thump.push_back(voice.velocity);
        EXPECT_EQ(thump, std::vector<int>{ cases[i].velocity });
        levels[i] = LayerRig::level(rig.render(0.1), 10);
    }
    EXPECT_GT(levels[1], 0.0);
    EXPECT_LT(levels[1], 0.8 * levels[0]) << "the long hold's thump is the softer";
}
