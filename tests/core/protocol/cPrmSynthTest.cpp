/*
 * Checks the receiving side of the parameter protocol end to end. Messages built by cSystemSysex
 * and cEfxSysex, or written as raw bytes, pass through the parser tree into cPrmSynth. cPrmSynth
 * stores clamped values per family and channel and reports them to its delegate. MockSynth records
 * every applied change and every outgoing reply, so tests can compare both wire bytes and applied
 * values. Most tests make a fresh Engine so no state carries over, and replies to requests use the
 * change layout, so a second engine can read them back and reach the same values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/protocol/cEfxSysex.h"
#include "core/protocol/cExcParser.h"
#include "core/runtime/cLog.h"
#include "core/protocol/cPrmSynth.h"
#include "core/protocol/cPrmSynthDelegate.h"
#include "core/protocol/cPrmSynthTuning.h"
#include "core/protocol/cSystemSysex.h"

namespace
{
// Stands in for the synthesizer: records every applied change and every outgoing reply.
class MockSynth : public cPrmSynthDelegate
{
public:
    // As used here, family 0 is system, 1 is channel and 2 is patch; channel is whatever the
    // selector carries.
    struct Change
    {
        int family;
        int channel;
        int id;
        int value;
    };
    std::vector<Change> changes;
    std::vector<std::vector<uint8_t>> replies;

    void onParameterChange(const cPrmMapSel& selector, int id, int value) override
    {
        changes.push_back({ selector.getFamily(), selector.getChannel(), id, value });
    }
    // Copies the bytes so each reply can still be checked after the call returns.
    void sendSysex(const cExc& message) override
    {
        replies.emplace_back(message.getData(), message.getData() + message.getLength());
    }
};

// Prints uppercase two-digit hex separated by single spaces, matching the expected strings; pair
// fits a space, two digits and the terminator.
std::string hex(const uint8_t* data, int length)
{
    std::string out;
    char pair[4];
    for (int i = 0; i < length; ++i)
    {
        std::snprintf(pair, sizeof(pair), i ? " %02X" : "%02X", data[i]);
        out += pair;
    }
    return out;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    return hex(bytes.data(), static_cast<int>(bytes.size()));
}

// The engine's receiving side as the synthesizer wires it: parser tree -> parameter store -> mock.
struct Engine
{
    cExcParser parser;
    cPrmSynth prm;
    MockSynth synth;
    // The store gets its delegate before the parser is built and pointed at it, so no parsed
    // change arrives unheard.
    Engine()
    {
        prm.setDelegate(&synth);
        parser.build();
        parser.setDelegate(&prm);
    }
    // Returns parseMessage's result: 0 for a framed message and -1 for a framing fault.
    int receive(const uint8_t* data, int length) { return parser.parseMessage(cExc(data, length)); }
    int receive(const cSysexData& data) { return receive(data.getData(), data.getLength()); }
    int receive(const std::vector<uint8_t>& bytes) { return receive(bytes.data(), static_cast<int>(bytes.size())); }
};

std::string captured(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}
}

TEST(cPrmSynth, SystemChangesRoundTripFromBuilderToDelegateClamped)
{
    // On the wire, id 0 with 255 is 00 01 7F (1*128 + 127). Id 1 with -100 goes out as 3F 7F 1C,
    // which is 1048476, the 1048576 offset minus 100. -1 for id 0, whose offset is 0, becomes 7F
    // 7F 7F and is then clamped to 511.
    const struct
    {
        int id;
        int value;
        const char* wire;
        int applied;
    } cases[] = {
        { 0, 255, "F0 21 01 10 00 00 00 00 01 7F F7", 255 },
        { 0, 600, "F0 21 01 10 00 00 00 00 04 58 F7", 511 },
        { 0, -1, "F0 21 01 10 00 00 00 7F 7F 7F F7", 511 }, // -1 wraps to the 21-bit maximum on the wire
        { 1, -100, "F0 21 01 10 00 00 01 3F 7F 1C F7", -100 },
        { 1, 20000, "F0 21 01 10 00 00 01 41 1C 20 F7", 12000 },
        { 2, 20, "F0 21 01 10 00 00 02 40 00 14 F7", 12 },
        { 2, -40, "F0 21 01 10 00 00 02 3F 7F 58 F7", -12 },
        { 12, 64, "F0 21 01 10 00 00 0C 00 00 40 F7", 64 },
        { 16, 5, "F0 21 01 10 00 00 10 00 00 05 F7", 1 },
        { 21, -13, "F0 21 01 10 00 00 15 3F 7F 73 F7", -12 },
        { 129, 250, "F0 21 01 10 00 01 01 40 01 7A F7", 250 },
        { 255, -10001, "F0 21 01 10 00 01 7F 3F 31 6F F7", -10000 },
    };
    cSystemSysex builder;
    for (const auto& c : cases)
    {
        Engine engine;
        cSysexData data;
        builder.makeParameterChange(data, c.id, c.value);
        EXPECT_EQ(hex(data.getData(), data.getLength()), c.wire) << c.id << " " << c.value;
        // A fresh engine per case means changes holds only this message's change.
        ASSERT_EQ(engine.receive(data), 0);
        ASSERT_EQ(engine.synth.changes.size(), 1u) << c.id;
        const MockSynth::Change& change = engine.synth.changes[0];
        EXPECT_EQ(change.family, 0);
        EXPECT_EQ(change.id, c.id);
        EXPECT_EQ(change.value, c.applied) << c.id << " " << c.value;
        EXPECT_EQ(engine.prm.getValue(cPrmMapSel(0), c.id), c.applied);
    }
}

TEST(cPrmSynth, ChannelChangesRoundTripAndWrongChannelsAreRefused)
{
    // Channel 18 reaches the delegate as channel 2, values beyond ±32768 clamp, and id 600 is
    // outside the channel map yet is still reported, with 0.
    const struct
    {
        int channel;
        int id;
        int value;
        int appliedChannel;
        int applied;
    } cases[] = {
        { 3, 100, 5, 3, 5 }, { 18, 100, -7, 2, -7 }, { 0, 1099, 40000, 0, 32767 }, { 15, 0, -40000, 15, -32768 },
        { 1, 600, 9, 1, 0 }, // not in the channel map: the delegate still hears of it, with 0
    };
    cEfxSysex builder;
    for (const auto& c : cases)
    {
        Engine engine;
        cSysexData data;
        builder.makeParameterChange(data, c.channel, c.id, c.value);
        // Stderr is captured and dropped so the logged miss for id 600 stays out of the test
        // output.
        captured([&] { engine.receive(data); });
        ASSERT_EQ(engine.synth.changes.size(), 1u) << c.id;
        EXPECT_EQ(engine.synth.changes[0].family, 1);
        EXPECT_EQ(engine.synth.changes[0].channel, c.appliedChannel);
        EXPECT_EQ(engine.synth.changes[0].id, c.id);
        EXPECT_EQ(engine.synth.changes[0].value, c.applied);
    }

    Engine engine;
    // Raw channel 16 bypasses the builder and is refused. It is logged with the still-biased value
    // 1048581 (1048576 + 5), and no channel's store changes.
    const uint8_t channel16[] = { 0xF0, 0x21, 0x01, 0x20, 0x10, 0x00, 0x00, 0x64, 0x40, 0x00, 0x05, 0xF7 };
    const std::string log = captured([&] { engine.receive(channel16, sizeof(channel16)); });
    EXPECT_NE(log.find("Wrong channel receiving Q7r Channel Parameter: Ch=16, Id=100, Value=1048581"),
              std::string::npos)
        << log;
    EXPECT_TRUE(engine.synth.changes.empty());
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(engine.prm.getValue(cPrmMapSel(1, ch), 100), 0);
}

TEST(cPrmSynth, SystemRequestRepliesWithTheWholeSystemBlock)
{
    Engine engine;
    cSystemSysex builder;
    cSysexData data;
    // makeParameterChange rebuilds and returns data, so one buffer is reused for each message.
    engine.receive(builder.makeParameterChange(data, 0, 255));
    engine.receive(builder.makeParameterChange(data, 1, -100));
    engine.receive(builder.makeParameterChange(data, 16, 0));
    engine.receive(builder.makeParameterChange(data, 128 + 69, 1234));
    engine.receive(builder.makeParameterRequest(data, 77, 3)); // id and size do not matter

    // Each reply is F0 21 01 10, a three-byte starting id, three bytes per value and F7. So 20
    // bytes carry 4 values (ids 0 to 3), 29 bytes carry 7, and 392 bytes carry 128. The second and
    // third replies start at ids 10 and 20.
    ASSERT_EQ(engine.synth.replies.size(), 4u);
    EXPECT_EQ(engine.synth.replies[0].size(), 20u);
    EXPECT_EQ(engine.synth.replies[1].size(), 29u);
    EXPECT_EQ(engine.synth.replies[2].size(), 29u);
    EXPECT_EQ(engine.synth.replies[3].size(), 392u);
    EXPECT_EQ(hex(engine.synth.replies[0]), "F0 21 01 10 00 00 00 00 01 7F 3F 7F 1C 40 00 00 40 00 00 F7");
    EXPECT_EQ(hex(engine.synth.replies[1]),
              "F0 21 01 10 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7");
    EXPECT_EQ(hex(engine.synth.replies[2]),
              "F0 21 01 10 00 00 14 00 00 03 40 00 00 00 00 08 40 00 00 00 00 0E 40 00 00 00 00 02 F7");

    // Replies use the change layout, so another engine takes them in and ends up identical.
    Engine copy;
    // Every reply must parse with 0 and reproduce each system row, including id 197 at 1234 and id
    // 16 at 0.
    for (const auto& reply : engine.synth.replies)
        EXPECT_EQ(copy.receive(reply), 0);
    for (int id = 0; id < 256; ++id)
    {
        if (cPrmMapQ7RSysPrm::getShared().contains(id))
        {
            EXPECT_EQ(copy.prm.getValue(cPrmMapSel(0), id), engine.prm.getValue(cPrmMapSel(0), id)) << id;
        }
    }
    EXPECT_EQ(copy.prm.getValue(cPrmMapSel(0), 197), 1234);
    EXPECT_EQ(copy.prm.getValue(cPrmMapSel(0), 16), 0);
}

TEST(cPrmSynth, ChannelRequestRepliesWithTheThreeEffectGroups)
{
    Engine engine;
    cEfxSysex builder;
    cSysexData data;
    // Id 203 falls in the group starting at 200.
    engine.receive(builder.makeParameterChange(data, 5, 203, -2));
    engine.receive(builder.makeParameterChange(data, 5, 1000, 9)); // instrument parameters are not sent
    engine.receive(builder.makeParameterRequest(data, 5, 0, 0));

    // One reply per effect group: COM groups carry 6 values and PRM groups 16, giving 3*6 + 9 = 27
    // and 3*16 + 9 = 57 bytes. Byte 4 is the channel and bytes 5 to 7 give the starting id as
    // 7-bit digits.
    ASSERT_EQ(engine.synth.replies.size(), 6u);
    const int firstIds[] = { 0, 100, 200, 300, 400, 500 };
    for (int i = 0; i < 6; ++i)
    {
        const std::vector<uint8_t>& reply = engine.synth.replies[i];
        const int count = i % 2 == 0 ? 6 : 16;
        ASSERT_EQ(static_cast<int>(reply.size()), 3 * count + 9);
        EXPECT_EQ(reply[3], 0x20);
        EXPECT_EQ(reply[4], 5);
        EXPECT_EQ((reply[5] * 128 + reply[6]) * 128 + reply[7], firstIds[i]);
    }
    // This is the group at id 200 (01 48 = 128 + 72). Its fourth value, 3F 7F 7E, is -2 biased,
    // and because id 1000 is not sent, the copy reads 0 for it.
    EXPECT_EQ(hex(engine.synth.replies[2]),
              "F0 21 01 20 05 00 01 48 40 00 00 40 00 00 40 00 00 3F 7F 7E 40 00 00 40 00 00 F7");

    Engine copy;
    for (const auto& reply : engine.synth.replies)
        copy.receive(reply);
    EXPECT_EQ(copy.prm.getValue(cPrmMapSel(1, 5), 203), -2);
    EXPECT_EQ(copy.prm.getValue(cPrmMapSel(1, 5), 1000), 0);
}

TEST(cPrmSynth, PatchRequestRepliesWithBoundedSize)
{
    Engine engine;
    // setValue only stores: 99 for id 5 clamps to 30 and the delegate hears nothing.
    engine.prm.setValue(cPrmMapSel(2, 0), 6, 7);
    engine.prm.setValue(cPrmMapSel(2, 0), 5, 99); // clamped to 30
    EXPECT_TRUE(engine.synth.changes.empty());     // storing alone applies nothing

    // This asks patch channel 0 for 3 values from id 5. The reply has type 21, channel 0 and id 5,
    // then 30 and 7 biased by 1048576, and 00 00 00 for id 7, which the patch map lacks and logs.
    const uint8_t request[] = { 0xF0, 0x21, 0x01, 0x30, 0x21, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0xF7 };
    const std::string log = captured([&] { engine.receive(request, sizeof(request)); });
    ASSERT_EQ(engine.synth.replies.size(), 1u);
    EXPECT_EQ(hex(engine.synth.replies[0]), "F0 21 01 21 00 00 00 05 40 00 1E 40 00 07 00 00 00 F7");
    EXPECT_NE(log.find("Cannot get EXC parameter ID=7 !!!"), std::string::npos) << log;

    // The count is read as three 7-bit digits and bounded to 128 values, so a reply is at most 9 +
    // 384 bytes; size 0 gives only the header and F7.
    const struct
    {
        const char* name;
        uint8_t size[3];
        size_t replyLength;
    } sizes[] = {
        { "size 0 sends no value", { 0, 0, 0 }, 9 },
        { "largest wire size bounded to 128 values", { 0x7F, 0x7F, 0x7F }, 9 + 3 * 128 },
        { "size 129 bounded too", { 0, 1, 1 }, 9 + 3 * 128 },
        { "size 128 kept", { 0, 1, 0 }, 9 + 3 * 128 },
    };
    for (const auto& c : sizes)
    {
        Engine e;
        const uint8_t message[] = { 0xF0, 0x21, 0x01, 0x30, 0x21, 0x02,      0x00,      0x00,
                                    0x00, c.size[0], c.size[1], c.size[2], 0xF7 };
        captured([&] { e.receive(message, sizeof(message)); });
        ASSERT_EQ(e.synth.replies.size(), 1u) << c.name;
        EXPECT_EQ(e.synth.replies[0].size(), c.replyLength) << c.name;
        EXPECT_EQ(e.synth.replies[0].back(), 0xF7) << c.name;
    }
}

TEST(cPrmSynth, RequestsForWrongChannelsAndWithoutDelegateSendNothing)
{
    Engine engine;
    // Channel bytes 10 (16) and 7F (127) are refused by the store, so each request only logs and
    // no reply goes out.
    const uint8_t channelRequest[] = { 0xF0, 0x21, 0x01, 0x30, 0x20, 0x10, 0, 0, 0, 0, 0, 1, 0xF7 };
    const uint8_t patchRequest[] = { 0xF0, 0x21, 0x01, 0x30, 0x21, 0x7F, 0, 0, 0, 0, 0, 1, 0xF7 };
    std::string log = captured([&] {
        engine.receive(channelRequest, sizeof(channelRequest));
        engine.receive(patchRequest, sizeof(patchRequest));
    });
    EXPECT_TRUE(engine.synth.replies.empty());
    EXPECT_NE(log.find("Wrong channel receiving Q7r Channel Request: Ch=16, Id=0, Size=1"), std::string::npos);
    EXPECT_NE(log.find("Wrong channel receiving Q7r Patch Request: Ch=127, Id=0, Size=1"), std::string::npos);

    // Without a delegate the store still keeps values and drops replies; selectors with an unknown
    // family or channel read 0.
    cPrmSynth alone;
    alone.onSystemParameterChange(0, 100);
    EXPECT_EQ(alone.getValue(cPrmMapSel(0), 0), 100); // stored, no effect
    alone.onSystemParameterRequest(0, 0);               // replies dropped
    alone.onChannelParameterChange(-1, 0, 5);           // refused, no crash
    EXPECT_EQ(alone.getValue(cPrmMapSel(3), 0), 0);
    EXPECT_EQ(alone.getValue(cPrmMapSel(1, 16), 0), 0);
    alone.setValue(cPrmMapSel(1, -1), 0, 5);

    MockSynth synth;
    alone.setDelegate(&synth);
    // setExcValue takes the wire form: 1048573 is applied once as -3, and getExcValue returns the
    // wire form again.
    alone.setExcValue(cPrmMapSel(1, 4), 300, 1048576 - 3);
    ASSERT_EQ(synth.changes.size(), 1u);
    EXPECT_EQ(synth.changes[0].value, -3);
    EXPECT_EQ(alone.getExcValue(cPrmMapSel(1, 4), 300), 1048576 - 3);
}

TEST(cPrmSynthTuning, KeyShiftClampsAndLogsOnlyChanges)
{
    // Key shift is clamped to the range -12 to 12.
    cPrmSynthTuning tuning;
    const struct
    {
        int in;
        int stored;
    } cases[] = { { 100, 12 }, { 13, 12 }, { -40, -12 }, { -12, -12 }, { 5, 5 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        tuning.setMasterKeyShift(c.in);
        EXPECT_EQ(tuning.getMasterKeyShift(), c.stored) << c.in;
    }

    cLog::getInstance().setLevel(1, true);
    // Only a real change logs: 12 after 0 prints a line, while 20 clamps back to 12 and prints
    // nothing.
    const std::string first = captured([&] { tuning.setMasterKeyShift(12); });
    const std::string second = captured([&] { tuning.setMasterKeyShift(20); });
    cLog::getInstance().setLevel(1, false);
    EXPECT_NE(first.find("m_masterKeyShift=12"), std::string::npos) << first;
    EXPECT_EQ(second, "");
}

TEST(cPrmSynthTuning, KeyOffsetsTemperamentsAndDefaults)
{
    cPrmSynthTuning tuning;
    // getKeyTune adds master tune to the key offset: -3.0 + 2.5 = -0.5. Keys 128 and -1 are
    // ignored and read 0, and key 500 gives just the master tune.
    tuning.setMasterTune(-3.0);
    tuning.setKeyOffset(1, 2.5);
    tuning.setKeyOffset(128, 9.0);
    tuning.setKeyOffset(-1, 9.0);
    EXPECT_DOUBLE_EQ(tuning.getKeyTune(1), -0.5);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(128), 0.0);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(-1), 0.0);
    EXPECT_DOUBLE_EQ(tuning.getKeyTune(500), -3.0);

    // Temperament 1 fills offsets such as -5.865 at key 60 and 0 at key 69; an unknown number
    // leaves the table as it was, and 0 brings key 60 back to 0.
    tuning.setTemperament(1);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(60), -5.8650);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(69), 0.0);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(11), 3.9100);
    tuning.setTemperament(7); // no such column: unchanged
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(60), -5.8650);
    tuning.setTemperament(0);
    EXPECT_DOUBLE_EQ(tuning.getKeyOffset(60), 0.0);

    tuning.setMasterKeyShift(3);
    tuning.setMasterKeyTune(7.0);
    // loadDefault replaces the key offsets with a fixed curve that is 0 below key 21 and above
    // 108, but it keeps master tune and key shift.
    tuning.loadDefault();
    const struct
    {
        int key;
        double cents;
    } anchors[] = { { 0, 0 },      { 20, 0 },     { 21, 1.0 },    { 22, 1.0 },  { 23, -9.32 },
                    { 29, -10.71 }, { 106, 23.0 }, { 107, 17.36 }, { 108, 5.0 }, { 109, 0 }, { 127, 0 } };
    for (const auto& a : anchors)
        EXPECT_DOUBLE_EQ(tuning.getKeyOffset(a.key), a.cents) << a.key;
    EXPECT_NEAR(tuning.getKeyOffset(75), 0.0, 0.5);
    EXPECT_DOUBLE_EQ(tuning.getMasterTune(), -3.0);
    EXPECT_EQ(tuning.getMasterKeyShift(), 3);

    // The copy carries offsets and master settings, and reset returns offsets, master tune, key
    // shift and key tune to 0.
    const cPrmSynthTuning copy = tuning;
    EXPECT_DOUBLE_EQ(copy.getKeyOffset(29), -10.71);
    EXPECT_DOUBLE_EQ(copy.getMasterKeyTune(), 7.0);
    tuning.reset();
    EXPECT_DOUBLE_EQ(tuning.getKeyTune(29), 0.0);
    EXPECT_EQ(tuning.getMasterKeyShift(), 0);
    EXPECT_DOUBLE_EQ(tuning.getMasterKeyTune(), 0.0);
}
