/*
 * Drives the exclusive-message parser tree end to end with hand-written hex byte strings. Each
 * test checks which delegate operations fire, what parseMessage returns and what reaches stderr.
 * RecordingDelegate turns each callback into short text such as "sys 10 64". parse copies a
 * message into an exact-size heap block and gathers the result, the calls and the log, and Tree
 * builds the parser before attaching the delegate. The last test uses CountingLeaf to record, in
 * order, the lifecycle calls a cExcParserMap makes on its children.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/protocol/cExcParser.h"
#include "core/protocol/cExcParserDelegate.h"

namespace
{
// Records each callback as its kind followed by its numbers, so a whole parse compares as one
// string.
class RecordingDelegate : public cExcParserDelegate
{
public:
    std::vector<std::string> calls;

    void onSystemParameterChange(int id, int value) override { add("sys", { id, value }); }
    void onChannelParameterChange(int channel, int id, int value) override { add("chl", { channel, id, value }); }
    void onSystemParameterRequest(int id, int size) override { add("reqSys", { id, size }); }
    void onChannelParameterRequest(int channel, int id, int size) override { add("reqChl", { channel, id, size }); }
    void onPatchParameterRequest(int channel, int id, int size) override { add("reqPat", { channel, id, size }); }
    void sendSysex(const cExc&) override { add("send", {}); }

    // Separates calls with "; " and gives "" when nothing was called.
    std::string joined() const
    {
        std::string out;
        for (const std::string& call : calls)
            out += (out.empty() ? "" : "; ") + call;
        return out;
    }

private:
    void add(const char* kind, std::initializer_list<int> numbers)
    {
        std::string call = kind;
        for (int n : numbers)
            call += " " + std::to_string(n);
        calls.push_back(call);
    }
};

// Reads whitespace-separated hex values and keeps the low byte of each; an empty text gives an
// empty vector.
std::vector<uint8_t> bytes(const char* text)
{
    std::vector<uint8_t> out;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value)
        out.push_back(static_cast<uint8_t>(value));
    return out;
}

struct Parsed
{
    int result;
    std::string calls;
    std::string log;
};

// Each message lives in a heap block of exactly its own size, so any read past its end is
// caught by the address sanitizer.
Parsed parse(cExcParser& parser, RecordingDelegate& delegate, const char* text)
{
    const std::vector<uint8_t> source = bytes(text);
    // An empty message still gets a one-byte block so the pointer is not null, while the length
    // passed on stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[source.size() + (source.empty() ? 1 : 0)]);
    std::copy(source.begin(), source.end(), exact.get());
    // The delegate is shared across cases, so its record is cleared before each message.
    delegate.calls.clear();
    testing::internal::CaptureStderr();
    const int result = parser.parseMessage(cExc(exact.get(), static_cast<int>(source.size())));
    return { result, delegate.joined(), testing::internal::GetCapturedStderr() };
}

struct Tree
{
    cExcParser parser;
    RecordingDelegate delegate;
    Tree()
    {
        // build creates the children first, so that setDelegate can pass the delegate on to them.
        parser.build();
        parser.setDelegate(&delegate);
    }
};
}

TEST(cExcParser, WellFormedMessagesReachTheirDelegateOperation)
{
    Tree tree;
    // Worked example for the first case: after F0 21 01 and type 10, the group 00 00 0A is id 10
    // and 00 00 40 is value 64, each three-byte group read as 7-bit digits. 7F 7F 7F therefore
    // gives 2097151, and types 20 and 30 put a channel or sub-type byte before the groups.
    const struct
    {
        const char* message;
        const char* calls;
    } cases[] = {
        { "F0 21 01 10 00 00 0A 00 00 40 F7", "sys 10 64" },
        { "F0 21 01 10 00 00 0A 00 00 40 00 00 41 F7", "sys 10 64; sys 11 65" },
        { "F0 21 01 20 03 00 00 64 00 00 05 F7", "chl 3 100 5" },
        { "F0 21 01 20 03 00 00 64 00 00 05 00 00 06 F7", "chl 3 100 5; chl 3 101 6" },
        { "F0 21 01 20 FF 00 00 64 00 00 05 F7", "chl 255 100 5" }, // the receiver refuses the channel
        { "F0 21 01 30 10 00 00 0A 00 00 07 F7", "reqSys 10 7" },
        { "F0 21 01 30 20 05 00 00 64 00 00 10 F7", "reqChl 5 100 16" },
        { "F0 21 01 30 21 00 00 00 05 00 00 03 F7", "reqPat 0 5 3" },
        { "F0 21 01 30 21 00 00 00 05 00 00 03 00 F7", "reqPat 0 5 3" }, // trailing bytes ignored
        { "F0 21 01 10 7F 7F 7F 7F 7F 7F F7", "sys 2097151 2097151" },
    };
    // Every well-formed case, including channel 255 and trailing bytes, must return 0 and log
    // nothing.
    for (const auto& c : cases)
    {
        const Parsed p = parse(tree.parser, tree.delegate, c.message);
        EXPECT_EQ(p.result, 0) << c.message;
        EXPECT_EQ(p.calls, c.calls) << c.message;
        EXPECT_EQ(p.log, "") << c.message;
    }
}

TEST(cExcParser, MalformedAndShortMessagesAreRefusedWithoutReadingPastTheirEnd)
{
    Tree tree;
    // Only a missing F0 at the start or a last byte other than F7 returns -1 and logs. Framed
    // messages that are too short, of an unknown type, or with another second or third byte return
    // 0 silently and call nothing.
    const struct
    {
        const char* message;
        int result;
        const char* log;
    } cases[] = {
        { "", -1, "Invalid Sysex start." },
        { "21 01 F7", -1, "Invalid Sysex start." },
        { "F7", -1, "Invalid Sysex start." },
        { "F0", -1, "Invalid Sysex end." },
        { "F0 21 01 10", -1, "Invalid Sysex end." },
        { "F0 21 01 10 00 00 0A 00 00 40 F7 00", -1, "Invalid Sysex end." },
        { "F0 F7", 0, "" },
        { "F0 21 F7", 0, "" },
        { "F0 21 01 F7", 0, "" },
        { "F0 21 01 10 F7", 0, "" },
        { "F0 21 01 10 00 F7", 0, "" },
        { "F0 21 01 10 00 00 0A F7", 0, "" },
        { "F0 21 01 10 00 00 0A 00 F7", 0, "" },
        { "F0 21 01 10 00 00 0A 00 00 F7", 0, "" },
        { "F0 21 01 20 F7", 0, "" },
        { "F0 21 01 20 03 F7", 0, "" },
        { "F0 21 01 20 03 00 00 F7", 0, "" },
        { "F0 21 01 20 03 00 00 64 F7", 0, "" },
        { "F0 21 01 20 03 00 00 64 00 00 F7", 0, "" },
        { "F0 21 01 30 F7", 0, "" },
        { "F0 21 01 30 10 F7", 0, "" },
        { "F0 21 01 30 10 00 00 0A 00 00 F7", 0, "" },
        { "F0 21 01 30 20 05 00 00 64 00 00 F7", 0, "" },
        { "F0 21 01 30 21 00 F7", 0, "" },
        { "F0 21 01 30 21 00 00 00 05 00 00 F7", 0, "" },
        { "F0 21 01 30 22 00 00 00 05 00 00 03 F7", 0, "" },
        { "F0 21 01 40 00 00 0A 00 00 40 F7", 0, "" },
        { "F0 22 01 10 00 00 0A 00 00 40 F7", 0, "" },
        { "F0 21 02 10 00 00 0A 00 00 40 F7", 0, "" },
    };
    for (const auto& c : cases)
    {
        const Parsed p = parse(tree.parser, tree.delegate, c.message);
        EXPECT_EQ(p.result, c.result) << c.message;
        EXPECT_EQ(p.calls, "") << c.message;
        // An empty expected log means stderr must stay entirely empty, not merely lack a fragment.
        if (*c.log == '\0')
        {
            EXPECT_EQ(p.log, "") << c.message;
        }
        else
        {
            EXPECT_NE(p.log.find(c.log), std::string::npos) << c.message << ": " << p.log;
        }
    }

    // A value group cut short before F7 is dropped; the complete ones before it still count.
    EXPECT_EQ(parse(tree.parser, tree.delegate, "F0 21 01 10 00 00 0A 00 00 40 00 00 F7").calls, "sys 10 64");
    // Only the group 00 00 64 00 00 05 is complete; the lone 00 before F7 is dropped, giving one
    // call.
    EXPECT_EQ(parse(tree.parser, tree.delegate, "F0 21 01 20 01 00 00 64 00 00 05 00 F7").calls, "chl 1 100 5");

    testing::internal::CaptureStderr();
    // A null pointer or a negative length is refused with -1, and the captured text is discarded.
    EXPECT_EQ(tree.parser.parseMessage(cExc(nullptr, 12)), -1);
    const uint8_t one[] = { 0xF0 };
    EXPECT_EQ(tree.parser.parseMessage(cExc(one, -4)), -1);
    testing::internal::GetCapturedStderr();
}

TEST(cExcParser, MessagesBeforeTheDelegateIsSetAreDropped)
{
    // With no delegate the message is still accepted with 0 but is lost, since the later check
    // sees only the second parse.
    cExcParser parser;
    parser.build();
    const std::vector<uint8_t> message = bytes("F0 21 01 10 00 00 0A 00 00 40 F7");
    EXPECT_EQ(parser.parseMessage(cExc(message.data(), static_cast<int>(message.size()))), 0);

    RecordingDelegate delegate;
    parser.setDelegate(&delegate);
    parser.parseMessage(cExc(message.data(), static_cast<int>(message.size())));
    EXPECT_EQ(delegate.joined(), "sys 10 64");
}

namespace
{
// Logs each lifecycle call under its name, including its own destruction, so the map's handling of
// its children reads as one ordered list.
class CountingLeaf : public cExcParserBase
{
public:
    explicit CountingLeaf(std::vector<std::string>& events, const char* name) : m_events(events), m_name(name) {}
    ~CountingLeaf() override { m_events.push_back(m_name + " deleted"); }
    void setDelegate(cExcParserDelegate*) override { m_events.push_back(m_name + " delegate"); }
    void parse(const cExc&, int position) override { m_events.push_back(m_name + " parse " + std::to_string(position)); }
    void build() override { m_events.push_back(m_name + " built"); }
    void teardown() override { m_events.push_back(m_name + " teardown"); }

private:
    std::vector<std::string>& m_events;
    std::string m_name;
};
}

TEST(cExcParserMap, ReplacingAChildTearsTheOldOneDown)
{
    std::vector<std::string> events;
    {
        cExcParserMap map;
        // Adding under key 5 again replaces a, which is torn down and deleted right after b's
        // predecessor was built; b is built on adding.
        map.add(0x05, new CountingLeaf(events, "a"));
        map.add(0x05, new CountingLeaf(events, "b"));
        map.add(0x02, new CountingLeaf(events, "c"));
        RecordingDelegate delegate;
        map.setDelegate(&delegate);
        const uint8_t message[] = { 0x05, 0x01, 0xF7 };
        map.parse(cExc(message, 3), 0);
    }
    // Children are built as soon as they are added. Delegates and destruction reach them in
    // ascending key order, 2 before 5. parse dispatches on the byte at position 0 and hands the
    // chosen child position 1.
    const std::vector<std::string> expected = { "a built",   "a teardown", "a deleted", "b built",
                                                "c built",   "c delegate", "b delegate", "b parse 1",
                                                "c teardown", "c deleted", "b teardown", "b deleted" };
    EXPECT_EQ(events, expected);
}
