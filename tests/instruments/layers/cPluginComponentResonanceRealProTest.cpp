/*
 * Checks the resonance layer: held, undamped strings answer a struck key with resonances, one
 * record per resonance. Each test builds a rig from a two-preset bank written once per process.
 * The scenario test runs short scripts of note, pedal and wait steps and compares the layer's
 * records, written as text, at each Expect step. The other tests listen for the resonance's tone,
 * load the voice pool past the polyphony limit, walk randomly under a held sostenuto to reach the
 * record limit, and feed the layer keys and pedal values outside MIDI range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "instruments/layers/cPluginComponentResonanceRealPro.h"
#include "support/KindRig.h"
#include "support/LayerBank.h"

namespace
{
constexpr double kResonanceHz = 480.0; // at key 60, follows the key

enum Program
{
    kPiano = 0, // piano kind with resonance zones only
    kLoad = 1,  // test kind: two zones per key, loads the voice pool
};

// The lambda runs once, when bank() is first called, so the file is written once and every rig in
// this file loads the same path.
const std::string& bank()
{
    static const std::string path = [] {
        std::vector<layerbank::Preset> presets(2);
        presets[kPiano].name = "Piano";
        presets[kPiano].program = kPiano;
        presets[kPiano].pluginType = 1;
        // The piano preset's only zone is on the resonance layer, so any tone at the resonance
        // pitch in the audio comes from this layer.
        presets[kPiano].zones.resize(1);
        presets[kPiano].zones[0].layer = cPluginComponentResonanceRealPro::kZoneLayer;
        presets[kPiano].zones[0].frequency = kResonanceHz;
        presets[kLoad].name = "Load";
        presets[kLoad].program = kLoad;
        presets[kLoad].pluginType = 18;
        // Two zones per key make each load key cost more polyphony jobs; the polyphony test
        // asserts that the count passes the limit rather than assuming it.
        presets[kLoad].zones.resize(2);
        for (layerbank::Zone& zone : presets[kLoad].zones)
        {
            zone.layer = 1;
            zone.frequency = 300.0;
        }
        return layerbank::write("piano_resonance.sf2", presets);
    }();
    return path;
}

// "key:velocity:sources|" for every resonance, oldest first.
std::string recordsText(const cPluginComponentResonanceRealPro& layer)
{
    // With no records the text is empty, which is what expect("") matches. A key carried by string
    // 48 at velocity 46 reads "60:46:48,|", with a comma after every source key.
    std::string text;
    for (int i = 0; i < layer.getRecordCount(); ++i)
    {
        const cResoRealAllocatedVoice* record = layer.getRecord(i);
        text += std::to_string(record->m_key) + ":" + std::to_string(record->m_velocity) + ":";
        for (const int32_t key : record->m_sourceKeys)
            text += std::to_string(key) + ",";
        text += "|";
    }
    return text;
}

// A scenario is a flat script; only Expect looks at state, comparing the records text at that
// point in the script.
enum Op
{
    On,
    Off,
    Cc,
    Wait,
    Expect
};
// a and b mean key and velocity for On and Off, controller and value for Cc, and milliseconds for
// Wait; records is read only by Expect.
struct Step
{
    Op op;
    int a = 0;
    int b = 0;
    const char* records = nullptr;
};
Step on(int key, int velocity = 100) { return { On, key, velocity }; }
// Every scripted note-off uses release velocity 64.
Step off(int key) { return { Off, key, 64 }; }
Step cc(int controller, int value) { return { Cc, controller, value }; }
Step wait(int ms) { return { Wait, ms }; }
Step expect(const char* records) { return { Expect, 0, 0, records }; }

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};
}

TEST(cPluginComponentResonanceRealPro, HeldStringsAnswerStruckKeysAndPedalSteps)
{
    const Scenario scenarios[] = {
        { "a held string an octave below answers at the struck key's pitch; 60 + 12 is not a string above",
          { on(48), on(60), expect("60:46:48,|") } },
        { "with the pedal down every string is free: short table, divisor 100, strings above up to key 91",
          { cc(64, 127), on(60), expect("60:100:48,41,36,32,29,26,|72:75:72,|79:70:79,|84:60:84,|88:50:88,|91:50:91,|") } },
        { "a struck key of 92 or more never resonates", { cc(64, 127), on(92), on(100), expect("") } },
        { "three and four strings below add 10 percent each, capped at 100",
          { on(32), on(36), on(41), on(48), on(60), expect("48:46:36,|60:62:48,41,36,32,|") } },
        { "releasing the only carrying string releases the resonance", { on(48), on(60), off(48), expect("") } },
        { "the struck key going up leaves a resonance its strings still carry",
          { on(48), on(60), off(60), expect("60:46:48,|") } },
        { "pedal steps: a step within one damper level only stores the value; a deeper level re-excites the "
          "held keys with their velocity decayed over 2 s, merging into resonances of the same key",
          { on(60), wait(5000), cc(64, 20), expect("60:3:26,|"), cc(64, 23), expect("60:3:26,|"), cc(64, 40),
            expect("60:3:32,29,26,|72:6:72,|79:5:79,|84:4:84,|88:4:88,|91:4:91,|") } },
        { "the pedal rising a level releases the resonances whose strings it damps again",
          { on(60), wait(5000), cc(64, 40), expect("60:5:32,29,26,|72:6:72,|79:5:79,|84:4:84,|88:4:88,|91:4:91,|"),
            cc(64, 20), expect("60:5:32,29,26,|"), cc(64, 0), expect("") } },
        { "a held key too old to reach velocity 6 is not re-excited",
          { on(60), wait(20000), cc(64, 127), expect("") } },
        { "an older, louder resonance of the same key and strings stands; once decayed it gives way",
          { cc(64, 20), on(48, 100), on(60, 120), expect("48:60:24,|60:102:48,26,|"), wait(100), on(60, 30),
            expect("48:60:24,|60:102:48,26,|"), wait(20000), on(60, 30), expect("48:60:24,|60:25:48,26,|") } },
        { "a louder new resonance replaces the older one",
          { cc(64, 20), on(48, 100), on(60, 100), on(60, 127), expect("48:60:24,|60:107:48,26,|") } },
        { "the sostenuto pedal keeps a released string free until it rises; a pedal step merges the "
          "re-excited strings into the resonance",
          { on(48), on(60), cc(66, 127), off(48), expect("60:46:48,|"), cc(64, 127), cc(64, 0),
            expect("60:46:48,41,36,32,29,26,|"), cc(66, 0), expect("") } },
        { "all notes off releases every resonance and forgets the held keys",
          { on(48), on(60), cc(123, 0), expect(""), on(60), expect("") } },
    };
    for (const Scenario& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        // A fresh rig for each scenario keeps held keys, pedal values and records from carrying
        // over into the next one.
        kindrig::Rig rig(bank(), kPiano);
        auto* layer = rig.layer<cPluginComponentResonanceRealPro>();
        ASSERT_NE(layer, nullptr);
        // Counts Expect steps so that a failure names which check within the scenario went wrong.
        int expectation = 0;
        for (const Step& step : scenario.steps)
        {
            switch (step.op)
            {
            case On: rig.on(step.a, step.b); break;
            case Off: rig.off(step.a, step.b); break;
            case Cc: rig.cc(step.a, step.b); break;
            case Wait: rig.wait(step.a); break;
            case Expect:
                ++expectation;
                EXPECT_EQ(recordsText(*layer), step.records) << "expectation " << expectation;
                break;
            }
        }
    }
}

TEST(cPluginComponentResonanceRealPro, ResonanceSoundsAtItsKeyUntilItsStringIsDamped)
{
    kindrig::Rig rig(bank(), kPiano);
    const double resonance = layerbank::pitchAt(kResonanceHz, 60);
    rig.on(48);
    // Key 48 held alone has no free string to answer it, so nothing may sound at the key-60
    // resonance pitch.
    EXPECT_LT(kindrig::tone(rig.play(100), resonance), 0.01) << "nothing free answers key 48";
    rig.on(60);
    // The struck key goes up at once, so whatever still rings at its pitch is the resonance
    // carried by held string 48.
    rig.off(60);
    const std::vector<float> ringing = rig.play(300);
    EXPECT_GT(kindrig::tone(ringing, resonance), 0.02);
    // The resonance sounds at the struck key's pitch, not at the pitch of the string that carries
    // it.
    EXPECT_LT(kindrig::tone(ringing, layerbank::pitchAt(kResonanceHz, 48)), 0.01);
    rig.off(48);
    // Only the last 150 ms of the 400 rendered are measured, which leaves the release time to
    // decay; no busy voices are left afterwards.
    EXPECT_LT(kindrig::tone(kindrig::last(rig.play(400), 150), resonance), 0.005) << "damped with its string";
    EXPECT_EQ(rig.busyVoices(), 0);
}

TEST(cPluginComponentResonanceRealPro, NoResonanceAbove280VoiceJobs)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* layer = rig.layer<cPluginComponentResonanceRealPro>();
    ASSERT_NE(layer, nullptr);
    harness::EngineHarness& h = rig.harness();
    h.selectPreset(1, 0, kLoad);
    h.noteOn(1, 60, 100);
    h.noteOn(1, 61, 100);
    // Renders 10 ms so the load keys' voices are running and counted as polyphony jobs before the
    // count is checked.
    rig.play(10);
    // Guards the premise: without the load over the limit, the empty record list below would prove
    // nothing.
    ASSERT_GT(h.engine().getPolyphonyJobCount(), cPluginComponentResonanceRealPro::kPolyphonyLimit);
    rig.on(48);
    rig.on(60);
    EXPECT_EQ(layer->getRecordCount(), 0);

    h.noteOff(1, 60);
    // Releasing load key 60 and rendering 300 ms lets its voices end; load key 61 stays down.
    rig.play(300);
    // Key 60 is already down from the strike above, so it goes up first and the next strike is a
    // fresh note-on while string 48 is still held.
    rig.off(60);
    rig.on(60);
    EXPECT_EQ(recordsText(*layer), "60:46:48,|") << "resonances start again once the load is gone";
}

TEST(cPluginComponentResonanceRealPro, ResonancesStayWithinTheirLimitUnderAHeldSostenuto)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* layer = rig.layer<cPluginComponentResonanceRealPro>();
    ASSERT_NE(layer, nullptr);
    // The sostenuto pedal holds a wide set of strings, so resonances are never damped, while
    // ever-changing held keys give the same struck key ever-new sets of carrying strings.
    for (int key = 21; key <= 60; key += 2)
        rig.on(key, 90);
    // Odd keys 21 to 59 are down when the sostenuto pedal goes down, so releasing them afterwards
    // leaves their strings free as long as the pedal stays down.
    rig.cc(66, 127);
    for (int key = 21; key <= 60; key += 2)
        rig.off(key);
    // A fixed seed makes the walk, and so any failure, repeat from run to run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> keys(22, 91);
    std::uniform_int_distribution<int> velocities(20, 127);
    int most = 0;
    // Each step strikes one random key from 22 to 91, releases another, and waits 5 ms; every 16th
    // step also renders 2 ms of audio.
    for (int i = 0; i < 12000; ++i)
    {
        const int key = keys(random);
        rig.on(key, velocities(random));
        rig.off(keys(random));
        rig.wait(5);
        if (i % 16 == 0)
            rig.play(2);
        most = std::max(most, layer->getRecordCount());
        // ASSERT_LE stops at the first step that goes over the limit instead of reporting every
        // later one.
        ASSERT_LE(layer->getRecordCount(), cPluginComponentResonanceRealPro::kRecordLimit);
    }
    // Reaching exactly the limit shows that the walk actually tests the cap and did not stay below
    // it.
    EXPECT_EQ(most, cPluginComponentResonanceRealPro::kRecordLimit) << "the walk reaches the limit";
    rig.cc(66, 0);
    // With the sostenuto up and all notes off, no record may remain.
    rig.cc(123, 0);
    EXPECT_EQ(layer->getRecordCount(), 0);
}

TEST(cPluginComponentResonanceRealPro, KeysOutsideTheKeyboardChangeNoString)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* layer = rig.layer<cPluginComponentResonanceRealPro>();
    ASSERT_NE(layer, nullptr);
    rig.on(48);
    rig.on(60);
    // The layer is called directly, bypassing the rig, with negative, above-127 and extreme int
    // keys. Note-off comes before note-on so both paths see every key, and none of them may free a
    // string.
    for (const int key : { -1, -12, 128, 140, 1000, INT_MIN, INT_MAX })
    {
        layer->noteOff(key, 64);
        layer->noteOn(key, 100);
        EXPECT_FALSE(layer->isStringFree(key));
    }
    EXPECT_EQ(recordsText(*layer), "60:46:48,|");
    // A coarse tune of +12 puts key 120 at 132: the note-on stays in the pipe, the note-off
    // reaches the instrument.
    rig.harness().rpn(0, 2, 76);
    rig.on(120);
    rig.off(120);
    EXPECT_EQ(recordsText(*layer), "60:46:48,|");
    // Damper values are clamped into 0..127: 300 is stored as 127 and -5 as 0.
    layer->controlChange(64, 300);
    EXPECT_EQ(layer->getDamper(), 127);
    layer->controlChange(64, -5);
    EXPECT_EQ(layer->getDamper(), 0);
}
