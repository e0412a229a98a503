#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponentHammerNoise.h"
#include "instruments/layers/cPluginComponentHeldVoices.h"
#include "support/AudioMeasure.h"
#include "support/LayerRig.h"

using layers::LayerRig;

namespace
{
// What a kind plays for one strike of key 60 and its release, in start order.
struct KindCase
{
    const char* name;
    int type;
    int components;
    std::vector<int> onLayers;
    std::vector<int> offLayers;
};

const KindCase kKinds[] = {
    { "Piano", 1, 8, { 1, 7, 6 }, { 2 } },
    { "Electric Piano", 2, 5, { 0 }, { 10, 2 } },
    { "Organ", 3, 2, { 0 }, { 11 } },
    { "Harpsichord", 4, 2, { 0 }, { 15 } },
    { "Hammond", 5, 3, { 0, 18, 19 }, { 17 } },
    // Its voices play into the engine's auxiliary lines, which reach the output dry.
    { "Metronome", 6, 1, { 16 }, {} },
    { "Accordion", 15, 2, { 30 }, { 11 } },
};

bool contains(const std::vector<int>& list, int value)
{
    for (const int item : list)
        if (item == value)
            return true;
    return false;
}
}

// Each kind's layers start their zones in component order at the strike and at the release; every
// layer is heard while it plays, the others not at all, and everything ends after the release.
TEST(cPluginLayerKinds, EachKindPlaysItsLayersInOrderAndReleasesThem)
{
    for (const KindCase& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        LayerRig rig;
        rig.select(kind.type);
        ASSERT_NE(rig.instrument(), nullptr);
        EXPECT_EQ(rig.instrument()->getComponentCount(), kind.components);
        // Loudest clicks at the strike and the release.
        rig.setRandom(48);
        rig.advance(100);

        const int64_t start = rig.mark();
        rig.noteOn(60, 100);
        EXPECT_EQ(rig.startedLayers(start), kind.onLayers);
        const std::vector<float> held = rig.render(0.1);
        for (const int layer : layers::bankLayers(kind.type))
        {
            if (contains(kind.onLayers, layer))
            {
                EXPECT_GT(LayerRig::level(held, layer), 0.02) << "layer " << layer;
            }
            else
            {
                EXPECT_LT(LayerRig::level(held, layer), 0.002) << "layer " << layer;
            }
        }

        rig.advance(100);
        const int64_t release = rig.mark();
        rig.noteOff(60, 100);
        EXPECT_EQ(rig.startedLayers(release), kind.offLayers);
        const std::vector<float> released = rig.render(0.1);
        for (const int layer : kind.offLayers)
            EXPECT_GT(LayerRig::level(released, layer), 0.02) << "layer " << layer;

        rig.render(0.6);
        EXPECT_TRUE(rig.voices().empty()) << "every voice ended";
        EXPECT_LT(LayerRig::level(rig.render(0.05), kind.onLayers.front()), 1e-4);
    }
}

// A note-off can reach the layers with any key once a key shift moved its note-on out of range;
// it must touch nothing (the sanitizer build checks that no table is indexed with it).
TEST(cPluginLayerKinds, NoteOffsOutsideTheKeyboardAreIgnored)
{
    for (const KindCase& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        LayerRig rig;
        rig.select(kind.type);
        rig.advance(100);
        rig.setRandom(48);
        rig.noteOn(60);
        const int64_t mark = rig.mark();
        for (const int key : { -1, -128, 128, 132, 100000 })
            rig.instrument()->noteOff(key, 64);
        EXPECT_TRUE(rig.startedLayers(mark).empty());
        EXPECT_EQ(rig.voices().size(), kind.onLayers.size()) << "the held key still sounds";
    }
}

// A stream of note-ons that never sees its note-offs (a broken controller, a stuck sequencer)
// must not grow any layer's lists without bound, and voices never exceed the pool.
TEST(cPluginLayerKinds, RecordListsStayBoundedUnderEndlessNoteOns)
{
    for (const KindCase& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        LayerRig rig;
        rig.select(kind.type);
        for (int i = 0; i < 1500; ++i)
        {
            rig.noteOn(60 + i % 3, 1 + i % 127);
            rig.advance(3);
            if (i % 16 == 0)
                rig.render(0.002);
        }
        for (int c = 0; c < rig.instrument()->getComponentCount(); ++c)
        {
            if (auto* held = dynamic_cast<cPluginComponentHeldVoices*>(rig.instrument()->getComponent(c)))
            {
                EXPECT_LE(held->getRecordCount(), cPluginComponentHeldVoices::kRecordLimit) << "component " << c;
            }
            if (auto* hammer = dynamic_cast<cPluginComponentHammerNoise*>(rig.instrument()->getComponent(c)))
            {
                EXPECT_LE(hammer->getRecordCount(), cPluginComponentHammerNoise::kRecordLimit);
            }
        }
        // Everything still ends when the keys and pedals let go.
        rig.cc(123, 0);
        rig.render(0.6);
        EXPECT_TRUE(rig.voices().empty());
    }
}

// A zone's random tune detunes each voice by a share of its range that the engine's random
// source picks when the voice is taken.
TEST(cPluginLayerKinds, RandomTuneFollowsTheRandomSource)
{
    struct Case
    {
        int random;
        double cents;
    };
    for (const Case& c : { Case{ 1000, 0.0 }, Case{ 1999, 49.95 }, Case{ 0, -50.0 }, Case{ 500, -25.0 }, Case{ -1, 49.95 } })
    {
        SCOPED_TRACE(c.random);
        LayerRig rig;
        rig.select(layers::kRandomTuneProgram);
        rig.setRandom(c.random);
        rig.noteOn(60);
        const std::vector<float> audio = rig.render(0.3);
        const std::vector<float> steady(audio.begin() + 4800, audio.end());
        const double hz = audio::zeroCrossingFrequency(steady, 48000.0);
        EXPECT_NEAR(audio::centsBetween(hz, layers::layerFrequency(0)), c.cents, 1.0);
    }
}
