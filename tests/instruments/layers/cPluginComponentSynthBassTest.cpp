/*
 * Exercises the monophonic synth bass layer through a rig on a one-preset bank holding a key zone
 * and a key-noise zone. Each scenario performs its steps and then checks three things: the bass
 * tone of keys 40 and 43 in the last 150 ms, the layer's keyboard of held keys as text, and how
 * many noise voices the note-ons started. Further tests cover noise at the very first strike, keys
 * outside 0..127 passed straight to the layer, and which key the engine reports as sounding once
 * the note returns to a key still held.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/synth/cSynth.h"
#include "instruments/layers/cPluginComponentSynthBass.h"
#include "support/LayerBank.h"
#include "support/KindRig.h"

namespace
{
constexpr double kBassHz = 480.0; // at key 60, follows the key
constexpr double kNoiseHz = 2400.0; // at key 60

// Synth bass on program 0: the key layer holds at full level while its key is down and releases
// in about 0.1 s; the key noise holds 0.2 s.
const std::string& bank()
{
    // Built on the first call only; the same file path then serves every test in this file.
    static const std::string path = [] {
        layerbank::Preset bass;
        bass.name = "Bass";
        bass.pluginType = 16;
        layerbank::Zone key;
        // The zone layer ids from the component's constants route one zone to the key part and the
        // other to the noise part.
        key.layer = cPluginComponentSynthBass::kKeyLayer;
        key.frequency = kBassHz;
        key.holdTimecents = -386;
        layerbank::Zone noise;
        noise.layer = cPluginComponentSynthBass::kNoiseLayer;
        noise.frequency = kNoiseHz;
        noise.holdTimecents = -2786;
        bass.zones = { key, noise };
        return layerbank::write("synth_bass.sf2", { bass });
    }();
    return path;
}

// Lists the keyboard's record keys in its own order, each followed by a comma, so an empty
// keyboard gives "" and a single key 40 gives "40,".
std::string keyboardText(const cSynthBassKeyboard& keyboard)
{
    std::string text;
    for (int i = 0; i < keyboard.getCount(); ++i)
        text += std::to_string(keyboard.getRecord(i).m_key) + ",";
    return text;
}

using kindrig::Cc;
using kindrig::Off;
using kindrig::On;
using kindrig::Play;
using kindrig::Step;
// One scenario, run on program 0 with a fresh rig and layer.
struct Row
{
    const char* name;
    std::vector<Step> steps;
    std::vector<int> sounding; // of keys 40 and 43, in the last 150 ms
    const char* keyboard;
    int noises; // key-noise voices started
};
}

TEST(cPluginComponentSynthBass, MonophonicScenarios)
{
    // Worked case: in the 30 ms row, 43 follows 40 too soon for its own key noise, so only the
    // first strike's noise counts and noises is 1. Key 43 still takes over the note, and both keys
    // stay on the keyboard as "40,43,".
    const Row rows[] = {
        { "a new note releases the sounding one",
          { { On, 40, 100 }, { Play, 100 }, { On, 43, 100 }, { Play, 300 } }, { 43 }, "40,43,", 2 },
        { "a key-up while another key is held keeps the note",
          { { On, 40, 100 }, { Play, 60 }, { On, 43, 100 }, { Play, 60 }, { Off, 40 }, { Play, 300 } }, { 43 }, "43,",
          2 },
        { "the last key coming up ends the note",
          { { On, 40, 100 }, { Play, 60 }, { On, 43, 100 }, { Play, 60 }, { Off, 43 }, { Off, 40 }, { Play, 300 } },
          {}, "", 2 },
        { "the sounding key coming up returns to the key still held",
          { { On, 40, 100 }, { Play, 60 }, { On, 43, 100 }, { Play, 300 }, { Off, 43 }, { Play, 300 } }, { 40 }, "40,",
          2 },
        { "a lower key tapped over a held upper one returns to the upper",
          { { On, 43, 100 }, { Play, 60 }, { On, 40, 100 }, { Play, 300 }, { Off, 40 }, { Play, 300 } }, { 43 }, "43,",
          2 },
        { "a key-up of a key no longer down changes nothing",
          { { On, 40, 100 }, { Play, 60 }, { Off, 43 }, { Play, 300 } }, { 40 }, "40,", 1 },
        { "a staccato note ends within its release", { { On, 43, 100 }, { Play, 100 }, { Off, 43 }, { Play, 300 } },
          {}, "", 1 },
        { "a key struck twice keeps one keyboard record",
          { { On, 40, 100 }, { Play, 100 }, { On, 40, 90 }, { Play, 300 } }, { 40 }, "40,", 2 },
        { "a second note 30 ms later gets no key noise",
          { { On, 40, 100 }, { Play, 30 }, { On, 43, 100 }, { Play, 300 } }, { 43 }, "40,43,", 1 },
        { "all notes off releases the note; a later key-up changes nothing",
          { { On, 40, 100 }, { Play, 60 }, { Cc, 123, 0 }, { Off, 40 }, { Play, 300 } }, {}, "", 1 },
        { "all notes off forgets the held key: a key struck after it ends with its own key-up",
          { { On, 40, 100 }, { Play, 60 }, { Cc, 123, 0 }, { On, 43, 100 }, { Play, 60 }, { Off, 43 }, { Off, 40 },
            { Play, 300 } },
          {}, "", 2 },
        { "pedals change nothing",
          { { Cc, 64, 127 }, { On, 40, 100 }, { Play, 60 }, { On, 43, 100 }, { Off, 40 }, { Cc, 66, 127 },
            { Cc, 64, 0 }, { Play, 300 } },
          { 43 }, "43,", 2 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        kindrig::Rig rig(bank(), 0);
        auto* layer = rig.layer<cPluginComponentSynthBass>();
        ASSERT_NE(layer, nullptr);
        std::vector<float> audio;
        int noises = 0;
        for (const Step& step : row.steps)
        {
            // The busy count is taken just before each step, so noise voices that ended during
            // earlier Play steps do not count against the rise summed for note-on steps.
            const int before = rig.busyVoices(cPluginComponentSynthBass::kNoiseLayer);
            kindrig::perform(rig, step, audio);
            if (step.op == On)
                noises += rig.busyVoices(cPluginComponentSynthBass::kNoiseLayer) - before;
        }
        // Every row ends with 300 ms of play, so within this final 150 ms a released note must be
        // gone and a held note still present.
        const std::vector<float> tail = kindrig::last(audio, 150);
        for (const int key : { 40, 43 })
        {
            const bool expected = std::find(row.sounding.begin(), row.sounding.end(), key) != row.sounding.end();
            const double magnitude = kindrig::tone(tail, layerbank::pitchAt(kBassHz, key));
            // The gap between the 0.1 and 0.03 bounds means a note still partway through its
            // release passes neither check.
            if (expected)
                EXPECT_GT(magnitude, 0.1) << "key " << key;
            else
                EXPECT_LT(magnitude, 0.03) << "key " << key;
        }
        // The keyboard must match exactly, order included, so a duplicate record and a forgotten
        // key both fail.
        EXPECT_EQ(keyboardText(layer->getKeyboard()), row.keyboard);
        EXPECT_EQ(noises, row.noises);
    }
}

// Even a strike at the engine's very first frame: no noise has played yet to wait for.
TEST(cPluginComponentSynthBass, KeyNoiseSoundsAtTheStrike)
{
    kindrig::Rig rig(bank(), 0);
    ASSERT_NE(rig.instrument(), nullptr);
    EXPECT_EQ(rig.instrument()->getComponentCount(), 1) << "the synth bass kind has this one layer";
    rig.on(45);
    const std::vector<float> audio = rig.play(150);
    // The noise tone must be present in the first 150 ms after the very first strike, alongside
    // the bass tone at the same key.
    EXPECT_GT(kindrig::tone(audio, layerbank::pitchAt(kNoiseHz, 45)), 0.05);
    EXPECT_GT(kindrig::tone(audio, layerbank::pitchAt(kBassHz, 45)), 0.1);
}

TEST(cPluginComponentSynthBass, KeysOutsideTheKeyboardAreIgnored)
{
    kindrig::Rig rig(bank(), 0);
    auto* layer = rig.layer<cPluginComponentSynthBass>();
    ASSERT_NE(layer, nullptr);
    rig.on(40);
    for (const int key : { -1, 128, 1000, INT_MIN, INT_MAX })
    {
        // Each bad key goes to noteOn and noteOff directly, so a key-up for a key that was never
        // accepted must be ignored as well.
        layer->noteOn(key, 100);
        layer->noteOff(key, 64);
    }
    EXPECT_EQ(keyboardText(layer->getKeyboard()), "40,");
    // The current note must still belong to key 40, the only valid key that was struck.
    EXPECT_EQ(layer->getCurrent().m_key, 40);
}

// The note handed back to a key still down sounds for that key: once the key struck last has come
// up and its release is over, the engine counts only the key still held as sounding, and nothing
// after that key comes up and its release ends (what tells a host which of its voices ended).
TEST(cPluginComponentSynthBass, TheNoteHandedBackSoundsForItsOwnKey)
{
    kindrig::Rig rig(bank(), 0);
    // Reads the engine's sounding-note mask: two 64-bit words cover keys 0 to 127, key >> 6 picks
    // the word and key & 63 the bit. Key 40 is therefore bit 40 of word 0, and key 100 is bit 36
    // of word 1.
    const auto sounding = [&rig] {
        uint64_t keys[2] = {};
        rig.harness().synth().addSoundingNoteKeys(0, keys);
        std::vector<int> found;
        for (int key = 0; key < 128; ++key)
            if (((keys[key >> 6] >> (key & 63)) & 1u) != 0)
                found.push_back(key);
        return found;
    };
    rig.on(40);
    rig.play(100);
    rig.on(43);
    rig.play(100);
    rig.off(43);
    // Key 43's release gets 500 ms to end, so only the returned note, now counted for key 40, can
    // remain.
    rig.play(500);
    EXPECT_EQ(sounding(), std::vector<int> { 40 });
    rig.off(40);
    rig.play(500);
    EXPECT_EQ(sounding(), std::vector<int> {});
}
