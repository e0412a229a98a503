/*
 * Checks the system and effect sysex builders byte for byte against expected hex text, the
 * 128-byte cap on blocks, and the fallback and log line for a parameter with no ID. It also checks
 * the copy rules of cSysexData and the hex dump of cExc. Each builder fills the cSysexData passed
 * to it, and each test reuses one buffer across all its cases.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/protocol/cEfxSysex.h"
#include "core/protocol/cExc.h"
#include "core/runtime/cLog.h"
#include "core/protocol/cSystemSysex.h"

namespace
{
// Renders bytes as two-digit upper-case hex pairs joined by single spaces, with no leading or
// trailing space; for example {0xF0, 0xF7} gives "F0 F7". The four-byte buffer holds a space, two
// digits and the terminator.
std::string hex(const cSysexData& data)
{
    std::string out;
    char pair[4];
    for (int i = 0; i < data.getLength(); ++i)
    {
        std::snprintf(pair, sizeof(pair), i ? " %02X" : "%02X", data.getData()[i]);
        out += pair;
    }
    return out;
}
}

TEST(cSystemSysex, MessagesAreByteExact)
{
    cSystemSysex system;
    cEfxSysex efx;
    cSysexData data;
    const int pair[] = { 511, -100 };
    const int channelPair[] = { -1, 32767 };
    // Each case pairs a label, a builder call deferred in a lambda and the exact expected bytes;
    // the label is printed when a comparison fails.
    const struct
    {
        const char* name;
        std::function<cSysexData&()> build;
        const char* bytes;
    } cases[] = {
        { "tuning -1 cent", [&]() -> cSysexData& { return system.makeParameterChange(data, 1, -100); },
          "F0 21 01 10 00 00 01 3F 7F 1C F7" },
        { "volume 511", [&]() -> cSysexData& { return system.makeParameterChange(data, 0, 511); },
          "F0 21 01 10 00 00 00 00 03 7F F7" },
        { "key 0 tuning +100 cents", [&]() -> cSysexData& { return system.makeParameterChange(data, 128, 10000); },
          "F0 21 01 10 00 01 00 40 4E 10 F7" },
        { "request", [&]() -> cSysexData& { return system.makeParameterRequest(data, 10, 7); },
          "F0 21 01 30 10 00 00 0A 00 00 07 F7" },
        { "block, each value its own offset",
          [&]() -> cSysexData& { return system.makeParameterChangeBlock(data, 0, pair, 2); },
          "F0 21 01 10 00 00 00 00 03 7F 3F 7F 1C F7" },
        { "channel 18 goes out as 2", [&]() -> cSysexData& { return efx.makeParameterChange(data, 18, 100, -1); },
          "F0 21 01 20 02 00 00 64 3F 7F 7F F7" },
        { "channel block", [&]() -> cSysexData& { return efx.makeParameterChangeBlock(data, 3, 1098, channelPair, 2); },
          "F0 21 01 20 03 00 08 4A 3F 7F 7F 41 7F 7F F7" },
        { "channel request", [&]() -> cSysexData& { return efx.makeParameterRequest(data, 3, 0, 22); },
          "F0 21 01 30 20 03 00 00 00 00 00 16 F7" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.build()), c.bytes) << c.name;
}

// By the table, an empty system block is 8 bytes and each value adds 3 (8 + 40 × 3 = 128), while
// an effect block starts one byte longer (9 + 39 × 3 = 126). A block that would pass 128 bytes is
// cut there and no longer ends in F7; zero and negative counts give the empty block.
TEST(cSystemSysex, BlocksAreCutAt128Bytes)
{
    cSystemSysex system;
    cEfxSysex efx;
    cSysexData data;
    std::vector<int> values(5000, 1);
    const struct
    {
        bool channel;
        int count;
        int length;
        bool closed;
    } cases[] = {
        { false, 40, 128, true }, { false, 41, 128, false }, { false, 5000, 128, false }, { false, 0, 8, true },
        { false, -3, 8, true },   { true, 39, 126, true },   { true, 40, 128, false },    { true, 5000, 128, false },
    };
    for (const auto& c : cases)
    {
        if (c.channel)
            efx.makeParameterChangeBlock(data, 0, 1000, values.data(), c.count);
        else
            system.makeParameterChangeBlock(data, 128, values.data(), c.count);
        EXPECT_EQ(data.getLength(), c.length) << c.count;
        EXPECT_EQ(data.getData()[data.getLength() - 1] == 0xF7, c.closed) << c.count;
    }
}

TEST(cSystemSysex, MissingIdIsBuiltWithoutOffsetAndLogged)
{
    cSystemSysex system;
    cSysexData data;
    // Stderr is captured around the single call so the log line for the parameter without an ID
    // can be searched.
    testing::internal::CaptureStderr();
    system.makeParameterChange(data, 7, 5);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hex(data), "F0 21 01 10 00 00 07 00 00 05 F7");
    EXPECT_NE(line.find("Cannot get parameter ID=7 !!!"), std::string::npos) << line;
}

TEST(cSysexData, SetCopiesAtMost128Bytes)
{
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    cSysexData data;
    // A 200-byte source is cut to its first 128 bytes in order, so byte 127 still holds 127; zero
    // or negative lengths and a null source leave the data empty.
    data.set(bytes.data(), 200);
    EXPECT_EQ(data.getLength(), 128);
    EXPECT_EQ(data.getData()[127], 127);
    data.set(bytes.data(), 0);
    EXPECT_EQ(data.getLength(), 0);
    data.set(bytes.data(), -5);
    EXPECT_EQ(data.getLength(), 0);
    data.set(nullptr, 10);
    EXPECT_EQ(data.getLength(), 0);
}

// dump writes each byte as two hex digits and a space. From 78 bytes on, it stops after 78 pairs
// and appends "...0xF7", while 77 bytes print in full. A null pointer or a zero length gives an
// empty string.
TEST(cExc, DumpIsHexPairsCutAfter78Bytes)
{
    const uint8_t four[] = { 0xF0, 0x21, 0x01, 0xF7 };
    EXPECT_STREQ(cExc(four, 4).dump().c_str(), "F0 21 01 F7 ");
    EXPECT_STREQ(cExc(four, 0).dump().c_str(), "");
    EXPECT_STREQ(cExc(nullptr, 9).dump().c_str(), "");

    std::vector<uint8_t> bytes(300, 0xAB);
    std::string pairs;
    for (int i = 0; i < 78; ++i)
        pairs += "AB ";
    EXPECT_EQ(std::string(cExc(bytes.data(), 77).dump().c_str()), pairs.substr(0, 77 * 3));
    EXPECT_EQ(std::string(cExc(bytes.data(), 78).dump().c_str()), pairs + "...0xF7");
    EXPECT_EQ(std::string(cExc(bytes.data(), 300).dump().c_str()), pairs + "...0xF7");
}
