/*
 * Checks that each cMidiEvent kind dispatches to exactly one cMidiEventHandler operation and
 * passes its own values. RecordingHandler turns each call into a string of kind, channel and two
 * values, so one comparison checks both the operation chosen and the accessors. The tests also
 * show that the base handler accepts every kind without acting, and that a text event's length
 * includes its terminating zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/synth/cMidiEvent.h"
#include "core/synth/cMidiEventHandler.h"

namespace
{
// Records which operation each event reached, with its channel and values.
class RecordingHandler : public cMidiEventHandler
{
public:
    std::vector<std::string> calls;

    void onNoteOn(const cMidiEventNoteOn& e) override { add("noteOn", e.getChannel(), e.getKey(), e.getVelocity()); }
    void onNoteOff(const cMidiEventNoteOff& e) override { add("noteOff", e.getChannel(), e.getKey(), e.getVelocity()); }
    void onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure& e) override
    {
        add("polyPressure", e.getChannel(), e.getKey(), e.getPressure());
    }
    void onControlChange(const cMidiEventControlChange& e) override
    {
        add("cc", e.getChannel(), e.getController(), e.getValue());
    }
    void onProgramChange(const cMidiEventProgramChange& e) override { add("program", e.getChannel(), e.getProgram(), 0); }
    void onChannelPressure(const cMidiEventChannelPressure& e) override
    {
        add("pressure", e.getChannel(), e.getPressure(), 0);
    }
    void onPitchBender(const cMidiEventPitchBender& e) override { add("bend", e.getChannel(), e.getBend(), 0); }
    // A sysex event has no channel, so it records its length and first byte; 0xF0 is recorded as
    // 240.
    void onSysex(const cMidiEventSysex& e) override { add("sysex", 0, e.getLength(), e.getData()[0]); }
    // The text goes into the kind string; "REQSTAT" has 7 characters plus the zero, so its length
    // is 8.
    void onUserVar0(const cMidiEventUserVar0& e) override { add(std::string("text ") + e.getText(), 0, e.getLength(), 0); }

private:
    // Unused slots are passed as 0, so every record has the same four fields.
    void add(const std::string& kind, int channel, int a, int b)
    {
        calls.push_back(kind + " " + std::to_string(channel) + " " + std::to_string(a) + " " + std::to_string(b));
    }
};
}

TEST(cMidiEvent, EachKindDispatchesToItsOwnOperation)
{
    const uint8_t sysex[] = { 0xF0, 0x21, 0x01, 0xF7 };
    const cMidiEventNoteOn noteOn(1, 60, 100);
    const cMidiEventNoteOff noteOff(2, 61, 64);
    const cMidiEventPolyphonicKeyPressure poly(3, 62, 20);
    const cMidiEventControlChange cc(4, 64, 127);
    const cMidiEventProgramChange program(5, 7);
    const cMidiEventChannelPressure pressure(6, 33);
    // The bend value is signed, and −8192 comes through unchanged.
    const cMidiEventPitchBender bend(7, -8192);
    const cMidiEventSysex sysexEvent(sysex, 4);
    const cMidiEventUserVar0 text("REQSTAT");

    const struct
    {
        const cMidiEvent* event;
        const char* expected;
    } cases[] = {
        { &noteOn, "noteOn 1 60 100" },   { &noteOff, "noteOff 2 61 64" }, { &poly, "polyPressure 3 62 20" },
        { &cc, "cc 4 64 127" },            { &program, "program 5 7 0" },   { &pressure, "pressure 6 33 0" },
        { &bend, "bend 7 -8192 0" },       { &sysexEvent, "sysex 0 4 240" }, { &text, "text REQSTAT 0 8 0" },
    };
    // A fresh handler for each case ensures that exactly one call is recorded per dispatch.
    for (const auto& c : cases)
    {
        RecordingHandler handler;
        c.event->dispatch(handler);
        ASSERT_EQ(handler.calls.size(), 1u) << c.expected;
        EXPECT_EQ(handler.calls[0], c.expected);
    }
}

TEST(cMidiEvent, HandlerThatOverridesNothingIgnoresEveryEvent)
{
    // The base handler can be constructed directly; the test passes if every dispatch returns
    // without acting.
    cMidiEventHandler silent;
    const uint8_t sysex[] = { 0xF0, 0xF7 };
    cMidiEventNoteOn(0, 60, 1).dispatch(silent);
    cMidiEventControlChange(0, 7, 1).dispatch(silent);
    cMidiEventPitchBender(0, 0).dispatch(silent);
    cMidiEventSysex(sysex, 2).dispatch(silent);
    cMidiEventUserVar0("REQSPACE").dispatch(silent);
    SUCCEED();
}

TEST(cMidiEvent, TextEventLengthCountsTheTerminatingZero)
{
    EXPECT_EQ(cMidiEventUserVar0("REQSTAT").getLength(), 8);
    EXPECT_EQ(cMidiEventUserVar0("").getLength(), 1);
    // A null text gives length 0, while an empty string still counts its zero and gives 1.
    EXPECT_EQ(cMidiEventUserVar0(static_cast<const char*>(nullptr)).getLength(), 0);
    EXPECT_EQ(cMidiEventPitchBender(0, 0).getBend(), 0); // wheel at rest
}
