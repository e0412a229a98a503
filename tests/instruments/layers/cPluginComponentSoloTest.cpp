/*
 * Checks the solo layer: last-note legato, priority modes, glides and the on and off noises. Each
 * test uses a three-preset bank, written once, whose four zones sit at different frequencies. The
 * tone at a layer's pitch for a key therefore shows which layer is sounding that key. run()
 * performs the scripted steps and counts noise voices as they start. check() expects a clear tone
 * for each listed (layer, key) pair and near silence for every other pair of the two checked
 * layers and the struck keys, and compares the noise counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "instruments/layers/cPluginComponentSolo.h"
#include "support/KindRig.h"
#include "support/LayerBank.h"

namespace
{
// Frequencies at key 60; every zone follows the key.
constexpr double kStaccatoHz = 480.0;
// The four frequencies are kept far apart, so a tone measured at one layer's pitch does not pick
// up another layer's sound.
constexpr double kLegatoHz = 1000.0;
constexpr double kOnNoiseHz = 2400.0;
constexpr double kOffNoiseHz = 3000.0;
constexpr int kLegato = cPluginComponentSolo::kLegatoLayer;
constexpr int kStaccato = cPluginComponentSolo::kStaccatoLayer;

enum Program
{
    kSolo = 0,
    kUpwardOnly = 1,    // "Preset Plugin Sub" 2
    kPolyphonicCc108 = 2, // "Polyphonic" is the third control: controller 108 sets the mode
};

const std::string& bank()
{
    // Built once on the first call; every rig in this file reads the same file.
    static const std::string path = [] {
        std::vector<layerbank::Zone> zones(4);
        zones[0].layer = kStaccato;
        zones[0].frequency = kStaccatoHz;
        zones[1].layer = kLegato;
        zones[1].frequency = kLegatoHz;
        // Timecents are 1200·log2(seconds): 1200·log2(0.3) ≈ -2084.
        zones[1].portamentoTimecents = -2084; // 0.3 s glide
        zones[2].layer = cPluginComponentSolo::kOnNoiseLayer;
        zones[2].frequency = kOnNoiseHz;
        // 1200·log2(0.1) ≈ -3986, so each noise voice holds briefly and ends on its own.
        zones[2].holdTimecents = -3986; // 0.1 s
        zones[3].layer = cPluginComponentSolo::kOffNoiseLayer;
        zones[3].frequency = kOffNoiseHz;
        zones[3].holdTimecents = -3986;
        std::vector<layerbank::Preset> presets(3);
        // All three presets share the same four zones; they differ only in pluginSub and in the
        // control list set below.
        const char* names[] = { "Solo", "Solo Upward", "Solo Switched" };
        for (int p = 0; p < 3; ++p)
        {
            presets[p].name = names[p];
            presets[p].program = p;
            presets[p].pluginType = 9;
            presets[p].zones = zones;
        }
        presets[kUpwardOnly].pluginSub = 2;
        presets[kPolyphonicCc108].controls = { 1, 2, cPluginComponentSolo::kControlKind };
        return layerbank::write("solo.sf2", presets);
    }();
    return path;
}

double layerHz(int layer)
{
    // Any layer other than legato maps to the staccato frequency; only these two layers are ever
    // measured.
    return layer == kLegato ? kLegatoHz : kStaccatoHz;
}

using kindrig::Cc;
using kindrig::Off;
using kindrig::On;
using kindrig::Play;
using kindrig::Step;
using Sound = std::pair<int, int>; // zone layer, key

// onNoises and offNoises are the numbers of noise voices expected to start over the whole script,
// not the number sounding at its end.
struct Scenario
{
    const char* name;
    int program;
    std::vector<Step> steps;
    std::vector<Sound> sounding; // in the last 150 ms; all layer-24/25 sounds of the keys played are checked
    int onNoises;
    int offNoises;
};

struct Result
{
    std::vector<float> audio;
    int onNoises = 0;
    int offNoises = 0;
    std::vector<int> keys;
};

// A noise is counted when its layer's busy-voice count rises across a step. max(0, …) keeps a
// noise that ends during a step from being subtracted; for example, 1 busy before and 0 after adds
// nothing.
Result run(kindrig::Rig& rig, const std::vector<Step>& steps)
{
    Result result;
    for (const Step& step : steps)
    {
        const int on = rig.busyVoices(cPluginComponentSolo::kOnNoiseLayer);
        const int off = rig.busyVoices(cPluginComponentSolo::kOffNoiseLayer);
        kindrig::perform(rig, step, result.audio);
        if (step.op == On)
            result.keys.push_back(step.a);
        result.onNoises += std::max(0, rig.busyVoices(cPluginComponentSolo::kOnNoiseLayer) - on);
        result.offNoises += std::max(0, rig.busyVoices(cPluginComponentSolo::kOffNoiseLayer) - off);
    }
    return result;
}

void check(const Scenario& scenario)
{
    SCOPED_TRACE(scenario.name);
    // A fresh rig per scenario, so held keys, pedals and the play mode never leak from one
    // scenario into the next.
    kindrig::Rig rig(bank(), scenario.program);
    ASSERT_NE(rig.layer<cPluginComponentSolo>(), nullptr);
    const Result result = run(rig, scenario.steps);
    // Only the last 150 ms are measured, after attacks, glides and noises have settled.
    const std::vector<float> tail = kindrig::last(result.audio, 150);
    for (const int layer : { kLegato, kStaccato })
    {
        for (const int key : result.keys)
        {
            const bool expected =
                std::find(scenario.sounding.begin(), scenario.sounding.end(), Sound(layer, key)) != scenario.sounding.end();
            const double magnitude = kindrig::tone(tail, layerbank::pitchAt(layerHz(layer), key));
            if (expected)
                EXPECT_GT(magnitude, 0.08) << "layer " << layer << " key " << key;
            else
                EXPECT_LT(magnitude, 0.03) << "layer " << layer << " key " << key;
        }
    }
    EXPECT_EQ(result.onNoises, scenario.onNoises);
    EXPECT_EQ(result.offNoises, scenario.offNoises);
}
}

TEST(cPluginComponentSolo, LastNoteLegato)
{
    // Controllers 127 and 126 are the MIDI poly-on and mono-on messages. For example, in the
    // takeover case 60 starts staccato with an on-noise; 64 then starts legato with a second
    // on-noise and one off-noise for 60, giving counts of 2 and 1.
    const Scenario scenarios[] = {
        { "a key from silence plays staccato", kSolo, { { On, 60 }, { Play, 300 } }, { { kStaccato, 60 } }, 1, 0 },
        { "a key over a sounding key takes over with legato", kSolo,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 450 } }, { { kLegato, 64 } }, 2, 1 },
        { "releasing the legato key brings the held key back with legato", kSolo,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 200 }, { Off, 64 }, { Play, 450 } }, { { kLegato, 60 } }, 3, 2 },
        { "releasing the last held key ends the sound", kSolo,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 200 }, { Off, 64 }, { Play, 200 }, { Off, 60 }, { Play, 300 } },
          {}, 3, 2 },
        { "sustain holds a released key until another key silences it", kSolo,
          { { Cc, 64, 127 }, { On, 60 }, { Play, 200 }, { Off, 60 }, { Play, 200 }, { On, 64 }, { Play, 200 },
            { Cc, 64, 0 }, { Play, 450 } },
          { { kLegato, 64 } }, 2, 1 },
        { "a note-off for a key without a held record changes nothing", kSolo,
          { { On, 60 }, { Play, 100 }, { Off, 62 }, { Play, 300 } }, { { kStaccato, 60 } }, 1, 0 },
        { "poly mode plays every key staccato and releases each by itself", kSolo,
          { { Cc, 127, 0 }, { On, 60 }, { Play, 100 }, { On, 64 }, { Play, 200 }, { Off, 60 }, { Play, 300 } },
          { { kStaccato, 64 } }, 2, 1 },
        { "mono mode on returns to last-note legato", kSolo,
          { { Cc, 127, 0 }, { Cc, 126, 0 }, { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 450 } },
          { { kLegato, 64 } }, 2, 1 },
    };
    for (const Scenario& scenario : scenarios)
        check(scenario);
}

TEST(cPluginComponentSolo, GlideNeedsAlikeVelocitiesAndAPause)
{
    struct Row
    {
        int firstVelocity, secondVelocity, gapMs;
        bool glide;
    };
    // Together the rows bound the rules: the gap must fall between 100 ms (no glide) and 120 ms
    // (glide). A drop of 29 glides but a drop of 30 does not, and a rise from 60 to 100 does not
    // glide either.
    const Row rows[] = {
        { 100, 95, 200, true },  { 100, 95, 100, false }, { 100, 95, 120, true },
        { 100, 71, 200, true },  { 100, 70, 200, false }, { 60, 100, 200, false },
    };
    const double target = layerbank::pitchAt(kLegatoHz, 64);
    const double start = layerbank::pitchAt(kLegatoHz, 62); // the glide starts at most 200 cents away
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.firstVelocity << " then " << row.secondVelocity << " after " << row.gapMs
                                        << " ms");
        kindrig::Rig rig(bank(), kSolo);
        rig.on(60, row.firstVelocity);
        rig.play(row.gapMs);
        rig.on(64, row.secondVelocity);
        const std::vector<float> audio = rig.play(500);
        // In the first 40 ms a glide puts more than twice the energy at the start pitch as at the
        // target; with no glide the ratio is reversed.
        const std::vector<float> attack = kindrig::first(audio, 40);
        if (row.glide)
        {
            EXPECT_GT(kindrig::tone(attack, start), 2.0 * kindrig::tone(attack, target));
        }
        else
        {
            EXPECT_GT(kindrig::tone(attack, target), 2.0 * kindrig::tone(attack, start));
        }
        // Whether it glides or not, the last 150 ms must sound at key 64's legato pitch.
        EXPECT_GT(kindrig::tone(kindrig::last(audio, 150), target), 0.05) << "the glide ends on the key";
    }
}

TEST(cPluginComponentSolo, PriorityFallbacks)
{
    // On controller 108, 63 selects highest-note priority, 0 lowest-note priority and 100 poly
    // staccato, as the scenario names show.
    const Scenario scenarios[] = {
        { "highest: a lower key waits silently", kPolyphonicCc108,
          { { Cc, 108, 63 }, { On, 60, 100 }, { Play, 200 }, { On, 55, 50 }, { Play, 300 } }, { { kStaccato, 60 } }, 1,
          0 },
        { "highest: releasing the sounding key brings the waiting one in with legato", kPolyphonicCc108,
          { { Cc, 108, 63 }, { On, 60, 100 }, { Play, 200 }, { On, 55, 50 }, { Play, 200 }, { Off, 60 }, { Play, 450 } },
          { { kLegato, 55 } }, 2, 0 },
        { "highest: a higher key takes over", kPolyphonicCc108,
          { { Cc, 108, 63 }, { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 450 } }, { { kLegato, 64 } }, 2, 1 },
        { "lowest: a higher key waits, then comes in with an off-noise for the released key", kPolyphonicCc108,
          { { Cc, 108, 0 }, { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 200 }, { Off, 60 }, { Play, 450 } },
          { { kLegato, 64 } }, 2, 1 },
        { "lowest: a lower key takes over", kPolyphonicCc108,
          { { Cc, 108, 0 }, { On, 60 }, { Play, 200 }, { On, 55 }, { Play, 450 } }, { { kLegato, 55 } }, 2, 1 },
        { "highest: the sustain pedal's release hands over to the waiting key", kPolyphonicCc108,
          { { Cc, 108, 63 }, { Cc, 64, 127 }, { On, 60 }, { Play, 200 }, { On, 55 }, { Off, 60 }, { Play, 200 },
            { Cc, 64, 0 }, { Play, 450 } },
          { { kLegato, 55 } }, 2, 0 },
        { "controller 108 with 100 selects poly staccato", kPolyphonicCc108,
          { { Cc, 108, 100 }, { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 300 } },
          { { kStaccato, 60 }, { kStaccato, 64 } }, 2, 1 },
        { "a controller other than the control's own leaves last-note mode", kPolyphonicCc108,
          { { Cc, 107, 63 }, { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 450 } }, { { kLegato, 64 } }, 2, 1 },
    };
    for (const Scenario& scenario : scenarios)
        check(scenario);

    // The key that comes in plays with the released key's velocity.
    kindrig::Rig rig(bank(), kPolyphonicCc108);
    // The waiting key 55 was struck at velocity 50 but comes in at 100, the velocity of the key 60
    // it replaces.
    run(rig, { { Cc, 108, 63 }, { On, 60, 100 }, { Play, 200 }, { On, 55, 50 }, { Play, 200 }, { Off, 60 } });
    EXPECT_EQ(rig.velocityOf(kLegato, 55), 100);
}

TEST(cPluginComponentSolo, OffNoises)
{
    // Off-noises closer than 50 ms are thinned: at 30 ms apart only the first plays, while at 60
    // ms apart both count.
    const Scenario scenarios[] = {
        { "leaving a key down plays an off-noise", kSolo, { { On, 64 }, { Play, 200 }, { On, 60 }, { Play, 450 } },
          { { kLegato, 60 } }, 2, 1 },
        { "upward only: leaving a key down is silent", kUpwardOnly,
          { { On, 64 }, { Play, 200 }, { On, 60 }, { Play, 450 } }, { { kLegato, 60 } }, 2, 0 },
        { "upward only: leaving a key up plays an off-noise", kUpwardOnly,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 450 } }, { { kLegato, 64 } }, 2, 1 },
        { "two off-noises within 50 ms: only the first plays", kSolo,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 30 }, { On, 67 }, { Play, 450 } }, { { kLegato, 67 } }, 2, 1 },
        { "two off-noises 60 ms apart both play", kSolo,
          { { On, 60 }, { Play, 200 }, { On, 64 }, { Play, 60 }, { On, 67 }, { Play, 450 } }, { { kLegato, 67 } }, 3, 2 },
        { "the sostenuto pedal's release ends its key with an off-noise", kSolo,
          { { On, 60 }, { Cc, 66, 127 }, { Off, 60 }, { Play, 200 }, { Cc, 66, 0 }, { Play, 300 } }, {}, 1, 1 },
    };
    for (const Scenario& scenario : scenarios)
        check(scenario);
}

TEST(cPluginComponentSolo, HeldKeysStayBoundedAndOutOfRangeKeysAreIgnored)
{
    kindrig::Rig rig(bank(), kSolo);
    auto* layer = rig.layer<cPluginComponentSolo>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(rig.instrument()->getComponentCount(), 1) << "the solo kind has this one layer";
    // Under the pedal every strike adds a held record; the list keeps its bound and the layer
    // still plays the newest key.
    rig.cc(64, 127);
    // Since 7 and 40 share no factor, keys 40 + (i·7) % 40 cycle through all of 40..79 once every
    // 40 strikes. Each strike is held by the pedal and adds a record, yet the count must never
    // pass kRecordLimit.
    for (int i = 0; i < 600; ++i)
    {
        const int key = 40 + (i * 7) % 40;
        rig.on(key, 80);
        rig.off(key);
        rig.play(3);
        ASSERT_LE(layer->getRecordCount(), cPluginComponentSolo::kRecordLimit);
    }
    // Out-of-range keys sent straight to the layer must leave the last key unchanged.
    for (const int key : { -1, 128, 1000, INT_MIN, INT_MAX })
    {
        layer->noteOn(key, 100);
        layer->noteOff(key, 64);
    }
    // 599·7 = 4193 and 4193 % 40 = 33, so the last key is 73.
    const int lastKey = 40 + (599 * 7) % 40;
    EXPECT_EQ(layer->getLastKey(), lastKey);
    // Releasing the pedal ends the held keys, so the next key finds silence and plays staccato.
    rig.cc(64, 0);
    rig.on(60);
    EXPECT_GT(kindrig::tone(kindrig::last(rig.play(300), 150), layerbank::pitchAt(kStaccatoHz, 60)), 0.08)
        << "a key after the pedal's release plays from silence";
}
