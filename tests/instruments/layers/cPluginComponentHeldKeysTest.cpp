#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instruments/layers/cPluginComponentHeldKeys.h"

namespace
{
// A held-key layer whose notes are only records: note-on adds one, finishing writes
// "key/velocity" to the list of finished notes.
class KeyLayer : public cPluginComponentHeldKeys
{
public:
    void noteOn(int key, int) override
    {
        cHeldKeyRecord* record = acquireRecord();
        record->m_key = key;
        appendRecord(record);
    }
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

    // The state of the oldest record of the key, 0 when it has none.
    int state(int key) const
    {
        for (int i = 0; i < getRecordCount(); ++i)
            if (getRecord(i)->m_key == key)
                return getRecord(i)->m_state;
        return 0;
    }

    std::vector<std::string> finished;

protected:
    cHeldKeyRecord* createRecord() override { return new cHeldKeyRecord(); }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override
    {
        finished.push_back(std::to_string(record.m_key) + "/" + std::to_string(velocity));
    }
};

constexpr int Off = 0;

struct Step
{
    char what; // 'n' note-on, 'f' note-off, 'c' controller
    int a, b;
    int stateOf60;                // expected after the step
    const char* finishedNow;      // what the step finished, or ""
};
}

// The shared key-state rules, one sequence per line of a musician's pedalling.
TEST(cPluginComponentHeldKeys, KeyStatesFollowTheSustainAndSostenutoPedals)
{
    const std::vector<std::vector<Step>> sequences = {
        // Plain note: off finishes with the note-off velocity.
        { { 'n', 60, 100, KeyStateOn, "" }, { 'f', 60, 33, Off, "60/33" } },
        // Sustain holds; pedal up finishes with velocity 64; a second pedal-down message is no change.
        { { 'c', 64, 127, Off, "" }, { 'n', 60, 100, KeyStateOn, "" }, { 'f', 60, 20, KeyStateSustained, "" },
          { 'c', 64, 100, KeyStateSustained, "" }, { 'c', 64, 63, Off, "60/64" } },
        // Sostenuto catches the held key; sustain down and up leaves it; sostenuto up finishes.
        { { 'n', 60, 100, KeyStateOn, "" }, { 'c', 66, 127, KeyStateOn, "" }, { 'f', 60, 20, KeyStateSostenuto, "" },
          { 'c', 64, 127, KeyStateSostenuto, "" }, { 'c', 64, 0, KeyStateSostenuto, "" },
          { 'c', 66, 0, Off, "60/64" } },
        // Both pedals: sustain up leaves sostenuto, sostenuto up then finishes.
        { { 'n', 60, 100, KeyStateOn, "" }, { 'c', 66, 64, KeyStateOn, "" }, { 'c', 64, 64, KeyStateOn, "" },
          { 'f', 60, 20, KeyStateSostenutoSustained, "" }, { 'c', 64, 0, KeyStateSostenuto, "" },
          { 'c', 66, 0, Off, "60/64" } },
        // Both pedals, sostenuto up first: the key falls back to the sustain pedal.
        { { 'n', 60, 100, KeyStateOn, "" }, { 'c', 66, 64, KeyStateOn, "" }, { 'c', 64, 64, KeyStateOn, "" },
          { 'f', 60, 20, KeyStateSostenutoSustained, "" }, { 'c', 66, 0, KeyStateSustained, "" },
          { 'c', 64, 0, Off, "60/64" } },
        // A key struck after the sostenuto pedal went down is not caught by it.
        { { 'c', 66, 127, Off, "" }, { 'n', 60, 100, KeyStateOn, "" }, { 'f', 60, 50, Off, "60/50" } },
        // Reset all controllers reaches layers as pedal-up messages (from the instrument).
        { { 'c', 64, 127, Off, "" }, { 'n', 60, 100, KeyStateOn, "" }, { 'f', 60, 20, KeyStateSustained, "" },
          { 'c', 64, 0, Off, "60/64" } },
    };

    for (size_t s = 0; s < sequences.size(); ++s)
    {
        KeyLayer layer;
        layer.attach(nullptr);
        for (size_t i = 0; i < sequences[s].size(); ++i)
        {
            const Step& step = sequences[s][i];
            layer.finished.clear();
            if (step.what == 'n')
                layer.noteOn(step.a, step.b);
            else if (step.what == 'f')
                layer.noteOff(step.a, step.b);
            else
                layer.controlChange(step.a, step.b);
            EXPECT_EQ(layer.state(60), step.stateOf60) << "sequence " << s << " step " << i;
            const std::string finished = layer.finished.empty() ? "" : layer.finished.front();
            EXPECT_EQ(finished, step.finishedNow) << "sequence " << s << " step " << i;
        }
    }
}

TEST(cPluginComponentHeldKeys, RepeatedKeysReleaseOldestFirstAndAllNotesOffKeepsThePedal)
{
    KeyLayer layer;
    layer.attach(nullptr);
    layer.noteOn(60, 100);
    layer.noteOn(60, 90);
    layer.noteOn(62, 90);
    layer.noteOff(60, 11);
    EXPECT_EQ(layer.finished, (std::vector<std::string>{ "60/11" }));
    EXPECT_EQ(layer.getRecordCount(), 2);
    EXPECT_EQ(layer.getRecord(0)->m_key, 60) << "the newer record of key 60 remains";

    layer.controlChange(64, 127);
    layer.allNotesOff();
    EXPECT_EQ(layer.finished, (std::vector<std::string>{ "60/11", "60/64", "62/64" }));
    EXPECT_EQ(layer.getRecordCount(), 0);
    EXPECT_TRUE(layer.isSustain()) << "all-notes-off leaves the pedal pressed";
    layer.noteOn(64, 100);
    layer.noteOff(64, 10);
    EXPECT_EQ(layer.state(64), KeyStateSustained);
}

TEST(cPluginComponentHeldKeys, NoteOffOutsideTheKeyRangeHasNoEffect)
{
    KeyLayer layer;
    layer.attach(nullptr);
    layer.controlChange(66, 127);
    layer.noteOn(60, 100);
    for (const int key : { 128, 132, -1, -7, 100000, -100000 })
        layer.noteOff(key, 64);
    EXPECT_TRUE(layer.finished.empty());
    EXPECT_EQ(layer.state(60), KeyStateOn);
    EXPECT_FALSE(layer.isSostenutoKey(200));
    EXPECT_FALSE(layer.isSostenutoKey(-3));
}
