/*
 * Checks cPluginManualVirtualKeyboard, which keeps each key's state under the sustain (64) and
 * sostenuto (66) pedals and tells its delegate only when a key starts and when it finally ends.
 * Recorder gives the keeper its controller values and logs events as text. The first test replays
 * each case's steps on a fresh keeper and compares the full event list. The second checks what
 * attaching and detaching a delegate does to the pedals and the kept keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "organs/frame/cPluginManualVirtualKeyboard.h"
#include "organs/frame/cPluginManualVirtualKeyboardDelegate.h"

namespace
{
// Records the virtual keys as "+60" / "-60@64".
class Recorder : public cPluginManualVirtualKeyboardDelegate
{
public:
    // The keeper reads these values when a delegate is attached. In the second test 64 = 100
    // counts as down and 66 = 63 as up, so 64 is the threshold.
    const uint8_t* getControlValues() override { return m_controls; }
    // The key-on velocity is dropped, so events compare by key number only.
    void onVirtualKeyOn(int key, int) override { m_events.push_back("+" + std::to_string(key)); }
    void onVirtualKeyOff(int key, int velocity) override
    {
        m_events.push_back("-" + std::to_string(key) + "@" + std::to_string(velocity));
    }

    // Zero-filled, so both pedals read as up unless a test sets them.
    uint8_t m_controls[128] = {};
    std::vector<std::string> m_events;
};

// On and Off drive keyOn/keyOff with a as the key and b as the velocity; Cc drives controlChange
// with a as the controller and b as the value.
enum Op
{
    On,
    Off,
    Cc
};
struct Step
{
    Op op;
    int a;
    int b;
};
struct Case
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
};
}

// The pedals hold keys inside the keeper; the organ hears a key once when it starts and once
// when it finally stops.
TEST(cPluginManualVirtualKeyboard, PedalsHoldKeysAndTheOrganHearsOnlyStartsAndEnds)
{
    // In the sostenuto all-notes-off case, keys 60 and 62 are down when 66 goes down, so they are
    // marked. At 123 only key 64 ends ("-64@64"), and 60 and 62 end when 66 is released. Any key
    // that ends through a pedal or a mode message ends with velocity 64.
    const std::vector<Case> cases = {
        { "repeated key on", { { On, 60, 100 }, { On, 60, 90 }, { Off, 60, 30 } }, { "+60", "-60@30" } },
        { "restruck under sustain",
          { { Cc, 64, 127 }, { On, 60, 100 }, { Off, 60, 0 }, { On, 60, 100 }, { Cc, 64, 0 }, { Off, 60, 10 } },
          { "+60", "-60@10" } },
        { "sostenuto holds only the marked key",
          { { On, 60, 100 }, { Cc, 66, 127 }, { Off, 60, 0 }, { On, 62, 100 }, { Off, 62, 5 }, { Cc, 66, 0 } },
          { "+60", "+62", "-62@5", "-60@64" } },
        { "sustain then sostenuto",
          { { Cc, 64, 127 }, { On, 60, 100 }, { Cc, 66, 127 }, { Off, 60, 0 }, { Cc, 64, 0 }, { Cc, 66, 0 } },
          { "+60", "-60@64" } },
        { "sostenuto released first returns to sustain",
          { { Cc, 64, 127 }, { On, 60, 100 }, { Cc, 66, 127 }, { Off, 60, 0 }, { Cc, 66, 0 }, { Cc, 64, 0 } },
          { "+60", "-60@64" } },
        { "64 is down, 63 is up", { { Cc, 64, 64 }, { On, 60, 1 }, { Off, 60, 1 }, { Cc, 64, 63 } }, { "+60", "-60@64" } },
        { "second note off changes nothing", { { On, 60, 1 }, { Off, 60, 2 }, { Off, 60, 3 } }, { "+60", "-60@2" } },
        { "all sound off ends every key whatever holds it",
          { { On, 60, 1 }, { Cc, 64, 127 }, { On, 62, 1 }, { Off, 62, 0 }, { Cc, 120, 0 }, { Cc, 64, 0 } },
          { "+60", "+62", "-60@64", "-62@64" } },
        { "all notes off lets every key up as its key-off would: the sostenuto holds its keys",
          { { On, 60, 1 }, { On, 62, 1 }, { Cc, 66, 127 }, { On, 64, 1 }, { Cc, 123, 0 }, { Cc, 66, 0 } },
          { "+60", "+62", "+64", "-64@64", "-60@64", "-62@64" } },
        { "the mode messages let every key up too, and the sustain holds them",
          { { Cc, 64, 127 }, { On, 60, 1 }, { Cc, 126, 0 }, { On, 62, 1 }, { Cc, 127, 0 }, { Cc, 64, 0 } },
          { "+60", "+62", "-60@64", "-62@64" } },
        { "keys outside MIDI's range are ignored", { { On, -1, 1 }, { On, 128, 1 }, { Off, 128, 1 }, { Off, -7, 1 } }, {} },
        { "controller 121 lets both pedals up",
          { { Cc, 64, 127 }, { On, 60, 1 }, { Off, 60, 1 }, { On, 62, 1 }, { Cc, 66, 127 }, { Off, 62, 1 }, { Cc, 121, 0 } },
          { "+60", "+62", "-60@64", "-62@64" } },
        { "controller 121 with a value other than 0 changes nothing",
          { { Cc, 64, 127 }, { On, 60, 1 }, { Off, 60, 1 }, { Cc, 121, 1 } }, { "+60" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // A new keeper and recorder for each case, so no key or pedal state carries over.
        cPluginManualVirtualKeyboard keeper;
        keeper.attachDelegate(&recorder);
        for (const Step& s : c.steps)
        {
            if (s.op == On)
                keeper.keyOn(s.a, s.b);
            else if (s.op == Off)
                keeper.keyOff(s.a, s.b);
            else
                keeper.controlChange(s.a, s.b);
        }
        EXPECT_EQ(recorder.m_events, c.events);
    }
}

TEST(cPluginManualVirtualKeyboard, AttachPrimesThePedalsAndForgetsKeys)
{
    Recorder recorder;
    recorder.m_controls[64] = 100;
    recorder.m_controls[66] = 63;
    cPluginManualVirtualKeyboard keeper;
    // Attaching the delegate afterwards clears this key, so getKeyCount reads 0 and no end event
    // is ever sent for 60.
    keeper.keyOn(60, 100); // no delegate: kept, nothing sent
    keeper.attachDelegate(&recorder);
    EXPECT_TRUE(keeper.isSustainDown());
    EXPECT_FALSE(keeper.isSostenutoDown());
    EXPECT_EQ(keeper.getKeyCount(), 0);
    keeper.keyOn(61, 100);
    keeper.keyOff(61, 100);
    EXPECT_EQ(keeper.getKeyState(61), 2);
    // After detaching, the sustain release below sends nothing, and the count shows the kept key
    // 61 was dropped.
    keeper.detachDelegate(&recorder);
    keeper.controlChange(64, 0);
    EXPECT_EQ(recorder.m_events, std::vector<std::string>{ "+61" });
    EXPECT_EQ(keeper.getKeyCount(), 0);

    // Every key of MIDI's range held at once fits, and all notes off ends them all.
    keeper.attachDelegate(&recorder);
    recorder.m_events.clear();
    for (int key = 0; key < 128; ++key)
        keeper.keyOn(key, 1);
    keeper.allKeysOff();
    // 128 starts plus 128 ends make 256 events.
    EXPECT_EQ(recorder.m_events.size(), 256u);
    EXPECT_EQ(keeper.getKeyCount(), 0);
}
