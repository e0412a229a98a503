/*
 * Checks the two one-shot piano layers by playing a generated bank through a rig: staccato sounds
 * with the sustain pedal (controller 64) up, undersound with it down. bank() writes three presets
 * once, and every test reuses its path. Each scenario builds a fresh rig on one program and
 * performs its steps. It then judges the last 150 ms of audio by the tone magnitude at each
 * layer's pitch for each struck key, and by the count of busy undersound voices. Further tests
 * read the layers' record lists directly for restrike cuts, the undersound's age-based release,
 * record limits and bad keys, and check where the layers sit in each kind's component list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "instruments/layers/cPluginComponentResonanceRealPro.h"
#include "instruments/layers/cPluginComponentStaccato.h"
#include "instruments/layers/cPluginComponentUndersound.h"
#include "support/KindRig.h"
#include "support/LayerBank.h"

// The two one-shot layers of the pianos: staccato (pedal up) and undersound (pedal down).
namespace
{
constexpr double kStaccatoHz = 600.0; // at key 60, following the key
constexpr double kUndersoundHz = 750.0;
// The zone layer ids come from the components' own constants, so each zone in the bank reaches the
// layer that plays it.
constexpr int kStaccato = cPluginComponentStaccato::kZoneLayer;
constexpr int kUndersound = cPluginComponentUndersound::kZoneLayer;

enum Program
{
    kPiano = 0,
    kPianoDamperReso = 1, // "Damper Reso" is the third control: controller 108 switches the undersound
    kElectricPiano = 2,
};

// Builds the bank on the first call only, through a function-local static, and returns the written
// file's path; later calls and later tests share that one file.
const std::string& bank()
{
    static const std::string path = [] {
        layerbank::Zone staccato;
        staccato.layer = kStaccato;
        staccato.frequency = kStaccatoHz;
        staccato.holdTimecents = -1; // about 1 s, then the one-shot ends
        layerbank::Zone undersound;
        undersound.layer = kUndersound;
        undersound.frequency = kUndersoundHz;
        undersound.holdTimecents = 1200; // 2 s
        // The preset indices match the Program values, and the loop below sets each program number
        // to its index, so a Program picks its preset directly.
        std::vector<layerbank::Preset> presets(3);
        presets[kPiano].name = "Piano";
        presets[kPiano].pluginType = 1;
        presets[kPiano].zones = { staccato, undersound };
        // The damper-reso preset copies the piano's type and zones and differs only in its name
        // and its control list.
        presets[kPianoDamperReso] = presets[kPiano];
        presets[kPianoDamperReso].name = "Piano Damper Reso";
        presets[kPianoDamperReso].controls = { 1, 2, cPluginComponentUndersound::kControlKind };
        presets[kElectricPiano].name = "Electric Piano";
        presets[kElectricPiano].pluginType = 2;
        // The electric piano has only the undersound zone, so no staccato tone can appear on that
        // program.
        presets[kElectricPiano].zones = { undersound };
        for (int p = 0; p < 3; ++p)
            presets[p].program = p;
        return layerbank::write("piano_one_shots.sf2", presets);
    }();
    return path;
}

using kindrig::Cc;
using kindrig::Off;
using kindrig::On;
using kindrig::Play;
using kindrig::Step;
using Sound = std::pair<int, int>; // zone layer, key

struct Row
{
    const char* name;
    int program;
    std::vector<Step> steps;
    // Any (layer, key) pair for a struck key that is not listed here must be near silent in the
    // tail.
    std::vector<Sound> sounding; // in the last 150 ms, of every key played on both layers
    int undersoundVoices;        // busy at the end
};
}

TEST(cPluginComponentStaccato, StaccatoAndUndersoundFollowTheSustainPedal)
{
    // Worked timing: in the 2-semitone row key 62 comes 20 ms after 60, inside 75 ms, so it is
    // skipped and one undersound voice stays busy; at 80 ms it plays and two are busy. In the
    // 5-semitone row 65 plays at 20 ms, while the second 60 lands 20 + 30 = 50 ms after the first
    // and is skipped.
    const Row rows[] = {
        { "pedal up: staccato only", kPiano, { { On, 60 }, { Play, 300 } }, { { kStaccato, 60 } }, 0 },
        { "pedal down: undersound only", kPiano, { { Cc, 64, 127 }, { On, 60 }, { Play, 300 } }, { { kUndersound, 60 } }, 1 },
        { "pedal up again: the undersound is released and staccato plays again", kPiano,
          { { Cc, 64, 127 }, { On, 60 }, { Play, 100 }, { Cc, 64, 0 }, { On, 62 }, { Play, 300 } },
          { { kStaccato, 62 } }, 0 },
        { "a note-off ends neither", kPiano,
          { { On, 60 }, { Off, 60 }, { Cc, 64, 127 }, { On, 65 }, { Off, 65 }, { Play, 300 } },
          { { kStaccato, 60 }, { kUndersound, 65 } }, 1 },
        { "undersound: a key 2 semitones away within 75 ms is skipped", kPiano,
          { { Cc, 64, 127 }, { On, 60 }, { Play, 20 }, { On, 62 }, { Play, 300 } }, { { kUndersound, 60 } }, 1 },
        { "undersound: the same key 80 ms later plays", kPiano,
          { { Cc, 64, 127 }, { On, 60 }, { Play, 80 }, { On, 62 }, { Play, 300 } },
          { { kUndersound, 60 }, { kUndersound, 62 } }, 2 },
        { "undersound: 5 semitones apart both play; the first key again at 50 ms is skipped", kPiano,
          { { Cc, 64, 127 }, { On, 60 }, { Play, 20 }, { On, 65 }, { Play, 30 }, { On, 60 }, { Play, 300 } },
          { { kUndersound, 60 }, { kUndersound, 65 } }, 2 },
        { "undersound switched off by its control's controller", kPianoDamperReso,
          { { Cc, 64, 127 }, { Cc, 108, 0 }, { On, 60 }, { Play, 100 }, { Cc, 108, 127 }, { On, 67 }, { Play, 300 } },
          { { kUndersound, 67 } }, 1 },
        { "the electric piano's undersound", kElectricPiano, { { Cc, 64, 127 }, { On, 60 }, { Play, 300 } },
          { { kUndersound, 60 } }, 1 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        kindrig::Rig rig(bank(), row.program);
        std::vector<float> audio;
        std::vector<int> keys;
        for (const Step& step : row.steps)
        {
            kindrig::perform(rig, step, audio);
            // Keys are gathered in striking order, duplicates included; a repeated key only
            // repeats the same checks.
            if (step.op == On)
                keys.push_back(step.a);
        }
        // Only the final 150 ms are judged, so a one-shot that ended or a voice released earlier
        // must have died away by then.
        const std::vector<float> tail = kindrig::last(audio, 150);
        // Every struck key is checked on both layers, so a layer that sounds when it should not
        // fails just as one that stays silent does.
        for (const int layer : { kStaccato, kUndersound })
        {
            for (const int key : keys)
            {
                const bool expected =
                    std::find(row.sounding.begin(), row.sounding.end(), Sound(layer, key)) != row.sounding.end();
                const double magnitude =
                    kindrig::tone(tail, layerbank::pitchAt(layer == kStaccato ? kStaccatoHz : kUndersoundHz, key));
                // The gap between the 0.05 and 0.01 bounds means a half-faded tone passes neither
                // check.
                if (expected)
                    EXPECT_GT(magnitude, 0.05) << "layer " << layer << " key " << key;
                else
                    EXPECT_LT(magnitude, 0.01) << "layer " << layer << " key " << key;
            }
        }
        // Counts every busy undersound voice whatever its key; the note-off row expects 1 because
        // note-offs end neither one-shot.
        EXPECT_EQ(rig.busyVoices(kUndersound), row.undersoundVoices);
    }
}

// The strikes at 100 and then 70 keep both records, since 100 is more than 20 above 70. The strike
// at 80 then cuts both: 100 is only 20 above 80, not more, and 70 is softer. That leaves one
// record and one voice after 200 ms.
TEST(cPluginComponentStaccato, ARestrikeCutsEarlierStrikesUnlessTheyWereMuchLouder)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* layer = rig.layer<cPluginComponentStaccato>();
    ASSERT_NE(layer, nullptr);
    // Both strikes land before any block plays, so neither has aged when the restrike rule judges
    // them.
    rig.on(60, 100);
    rig.on(60, 70);
    rig.play(50);
    EXPECT_EQ(layer->getRecordCount(), 2) << "100 is more than 20 above 70";
    EXPECT_EQ(rig.busyVoices(kStaccato, 60), 2);
    rig.on(60, 80);
    rig.play(200);
    EXPECT_EQ(layer->getRecordCount(), 1);
    EXPECT_EQ(rig.busyVoices(kStaccato, 60), 1) << "both earlier strikes were released";
}

// The undersound keeps records until there are more than six; at the next strike it releases the
// last record, in list order, among those older than 24000 samples.
TEST(cPluginComponentStaccato, UndersoundReleasesItsLastOldRecordAboveSixRecords)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* layer = rig.layer<cPluginComponentUndersound>();
    ASSERT_NE(layer, nullptr);
    rig.cc(64, 127);
    // Seven records 150 ms apart; at the eighth strike the four oldest are past 24000 samples,
    // and the last of them in list order goes.
    for (int key = 30; key <= 90; key += 10)
    {
        rig.on(key);
        rig.play(150);
    }
    ASSERT_EQ(layer->getRecordCount(), 7);
    rig.on(100);
    std::string keys;
    for (int i = 0; i < layer->getRecordCount(); ++i)
        keys += std::to_string(layer->getRecord(i)->m_key) + ",";
    // Key 60 is missing. It is the last in list order of the four records past that age, keys 30,
    // 40, 50 and 60, struck 1050 to 600 ms earlier. The new key 100 is appended at the end.
    EXPECT_EQ(keys, "30,40,50,70,80,90,100,");
    rig.play(200);
    // After 200 ms the released voice for key 60 has ended, leaving seven busy undersound voices,
    // one for each kept record.
    EXPECT_EQ(rig.busyVoices(kUndersound, 60), 0);
    EXPECT_EQ(rig.busyVoices(kUndersound), 7);
}

// Records for every key at ever softer velocities must never exceed either layer's kRecordLimit,
// yet must reach it exactly. Keys outside 0..127, handed straight to the layers, must leave the
// records as they are.
TEST(cPluginComponentStaccato, RecordListsStayBoundedAndOutOfRangeKeysAreHarmless)
{
    kindrig::Rig rig(bank(), kPiano);
    auto* staccato = rig.layer<cPluginComponentStaccato>();
    auto* undersound = rig.layer<cPluginComponentUndersound>();
    ASSERT_NE(staccato, nullptr);
    ASSERT_NE(undersound, nullptr);
    // Each key kept at seven ever softer strikes: more records than the limit.
    for (int velocity = 127; velocity > 0; velocity -= 21)
    {
        for (int key = 0; key < 128; ++key)
        {
            // The velocities run 127, 106, 85, 64, 43, 22 and 1, seven rounds over all 128 keys;
            // the limit is checked after every strike, not only at the end.
            rig.on(key, velocity);
            ASSERT_LE(staccato->getRecordCount(), cPluginComponentStaccato::kRecordLimit);
        }
        rig.play(5);
    }
    EXPECT_EQ(staccato->getRecordCount(), cPluginComponentStaccato::kRecordLimit);

    // Many strikes within one block: the voices have no age yet, so no record is old enough to go,
    // and each round is more than 15 softer than the last, so no restrike cuts the earlier ones.
    rig.cc(64, 127);
    for (int i = 0; i < 160; ++i)
    {
        // i / 20 sets the round, so each of the 20 keys 20, 25, ..., 115 is struck once per round,
        // 16 softer each time: 127, 111 and so on, down to 15 for i from 140 to 159.
        rig.on(20 + (i * 5) % 100, 127 - 16 * (i / 20));
        rig.wait(80);
        ASSERT_LE(undersound->getRecordCount(), cPluginComponentUndersound::kRecordLimit);
    }
    EXPECT_EQ(undersound->getRecordCount(), cPluginComponentUndersound::kRecordLimit);

    const int kept = undersound->getRecordCount();
    // Each of these keys goes to noteOn and noteOff of both layers directly, bypassing the rig.
    for (const int key : { -1, 128, 1000, INT_MIN, INT_MAX })
    {
        staccato->noteOn(key, 100);
        undersound->noteOn(key, 100);
        staccato->noteOff(key, 64);
        undersound->noteOff(key, 64);
    }
    EXPECT_EQ(undersound->getRecordCount(), kept);
    // The pedal still holds the strikes through All Notes Off; All Sound Off forgets them.
    rig.cc(123, 0);
    EXPECT_EQ(undersound->getRecordCount(), kept);
    rig.cc(120, 0);
    EXPECT_EQ(staccato->getRecordCount(), 0);
    EXPECT_EQ(undersound->getRecordCount(), 0);
}

// The piano kind has eight components, ending with staccato, resonance and undersound at indices
// 5, 6 and 7; the electric piano's undersound is its fifth and last component.
TEST(cPluginComponentStaccato, PianoKindsCallTheOneShotAndResonanceLayersLast)
{
    kindrig::Rig rig(bank(), kPiano);
    cPluginBase* piano = rig.instrument();
    ASSERT_NE(piano, nullptr);
    ASSERT_EQ(piano->getComponentCount(), 8);
    EXPECT_NE(dynamic_cast<cPluginComponentStaccato*>(piano->getComponent(5)), nullptr);
    EXPECT_NE(dynamic_cast<cPluginComponentResonanceRealPro*>(piano->getComponent(6)), nullptr);
    EXPECT_NE(dynamic_cast<cPluginComponentUndersound*>(piano->getComponent(7)), nullptr);

    rig.select(kElectricPiano, 0);
    cPluginBase* electric = rig.instrument();
    ASSERT_NE(electric, nullptr);
    ASSERT_EQ(electric->getComponentCount(), 5);
    EXPECT_NE(dynamic_cast<cPluginComponentUndersound*>(electric->getComponent(4)), nullptr);
}
