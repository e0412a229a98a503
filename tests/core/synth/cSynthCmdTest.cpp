/*
 * Checks cSynthCmd, which parses commands carried as text events and forwards them to a
 * cSynthCmdHandler. A keyword must begin the text exactly, and the one character after it is
 * skipped whatever it is, so "LOADXpath" loads "path". State persists across commands: the number
 * from SETBLOCK applies to later LOADs, and the names from MOVESOURCE and MOVEDEST wait for
 * MOVEEXEC. Without a handler, or when a text has no terminating zero, the command is refused with
 * a message on stderr. The reply builders produce bounded texts whose length includes the zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/synth/cSynthCmd.h"
#include "core/synth/cSynthCmdHandler.h"

namespace
{
// Arguments are bracketed so that an empty path shows as [].
class RecordingHandler : public cSynthCmdHandler
{
public:
    std::vector<std::string> calls;

    void loadFontAtBlock(const char* path, int block) override
    {
        calls.push_back("load [" + std::string(path) + "] " + std::to_string(block));
    }
    void unloadFont(const char* path) override { calls.push_back("unload [" + std::string(path) + "]"); }
    void requestPresets(const char* path) override { calls.push_back("presets [" + std::string(path) + "]"); }
    void renameFont(const char* path, const char* newName, int fontIndex) override
    {
        calls.push_back("rename [" + std::string(path) + "] [" + newName + "] " + std::to_string(fontIndex));
    }
    void requestSpace() override { calls.push_back("space"); }
    void requestStatus() override { calls.push_back("status"); }
};

// Joins the calls with "; " so that one comparison covers a whole sequence; no calls give an empty
// string.
std::string join(const std::vector<std::string>& calls)
{
    std::string out;
    for (const std::string& call : calls)
        out += (out.empty() ? "" : "; ") + call;
    return out;
}
}

TEST(cSynthCmd, CommandSequencesCallTheHandler)
{
    // Case rules: LOAD with an empty path still loads "", UNLOAD with an empty path does nothing,
    // keywords are case-sensitive and must start the text, and "REQSTATUS" matches REQSTAT.
    const struct
    {
        // Every text is sent in order to one cSynthCmd, so state carries from one command to the
        // next.
        std::vector<const char*> commands;
        const char* calls;
        // SETBLOCK reads a leading integer after spaces and stops at the first non-digit, so 12abc
        // gives 12. It saturates to the int range, and a non-numeric argument sets 0, replacing an
        // earlier 5.
        int block;
    } cases[] = {
        { { "LOAD /banks/a.sf2" }, "load [/banks/a.sf2] 0", 0 },
        { { "SETBLOCK 3", "LOAD:x.sf2", "LOAD y.sf2" }, "load [x.sf2] 3; load [y.sf2] 3", 3 },
        { { "LOADXpath" }, "load [path] 0", 0 },
        { { "LOAD" }, "load [] 0", 0 },
        { { "LOAD " }, "load [] 0", 0 },
        { { "UNLOAD /banks/a.sf2" }, "unload [/banks/a.sf2]", 0 },
        { { "UNLOAD" }, "", 0 },
        { { "UNLOAD " }, "", 0 },
        { { "SETBLOCK 5", "SETBLOCK:abc" }, "", 0 },
        { { "SETBLOCK  -7" }, "", -7 },
        { { "SETBLOCK 12abc" }, "", 12 },
        { { "SETBLOCK 99999999999" }, "", 2147483647 },
        { { "SETBLOCK -99999999999" }, "", -2147483647 - 1 },
        { { "REQPRESET Grand Bank" }, "presets [Grand Bank]", 0 },
        { { "REQPRESET" }, "presets []", 0 },
        { { "MOVESOURCE a.sf2", "MOVEDEST Piano", "MOVEEXEC 4" }, "rename [a.sf2] [Piano] 4", 0 },
        { { "MOVEDEST Piano", "MOVEEXEC 4" }, "", 0 },
        { { "MOVESOURCE a.sf2", "MOVEDEST Piano", "MOVEEXEC 4", "MOVEEXEC 5" }, "rename [a.sf2] [Piano] 4", 0 },
        { { "MOVESOURCE a.sf2", "MOVEDEST", "MOVEEXEC 4" }, "", 0 },
        { { "REQSPACE", "REQSTAT", "REQSTATUS please" }, "space; status; status", 0 },
        { { "", "load x", "HELLO", "REQ", " LOAD x" }, "", 0 },
    };
    for (const auto& c : cases)
    {
        RecordingHandler handler;
        cSynthCmd command;
        command.setHandler(&handler);
        for (const char* text : c.commands)
            command.onUserVar0(cMidiEventUserVar0(text));
        EXPECT_EQ(join(handler.calls), c.calls) << c.commands[0];
        EXPECT_EQ(command.getBlock(), c.block) << c.commands[0];
    }
}

// With no source set, MOVEEXEC calls nothing, yet it still clears both names and keeps its index
// of 9.
TEST(cSynthCmd, MoveExecEmptiesBothNamesAndKeepsTheIndex)
{
    RecordingHandler handler;
    cSynthCmd command;
    command.setHandler(&handler);
    command.parseCommand("MOVEDEST Piano");
    EXPECT_EQ(command.getMoveDestination(), "Piano");
    command.parseCommand("MOVEEXEC 9");
    EXPECT_EQ(command.getMoveDestination(), "");
    EXPECT_EQ(command.getMoveSource(), "");
    EXPECT_EQ(command.getMoveIndex(), 9);
    EXPECT_TRUE(handler.calls.empty());
}

TEST(cSynthCmd, DisabledOrMalformedTextsAreRefused)
{
    // No handler is set, so commands are refused and the block stays 0.
    cSynthCmd disabled;
    testing::internal::CaptureStderr();
    disabled.onUserVar0(cMidiEventUserVar0("SETBLOCK 4"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Synth Commands are Not Enabled!!!"), std::string::npos) << log;
    EXPECT_EQ(disabled.getBlock(), 0);

    RecordingHandler handler;
    cSynthCmd command;
    command.setHandler(&handler);
    // A text without its zero byte, in a block of exactly its size: never read past.
    const char text[] = "LOAD /banks/a.sf2";
    // The copy drops the zero, so the block holds exactly the 17 characters.
    const size_t length = std::strlen(text);
    std::unique_ptr<uint8_t[]> unterminated(new uint8_t[length]);
    std::memcpy(unterminated.get(), text, length);
    testing::internal::CaptureStderr();
    // With no zero inside the length, the text is ignored with a message; null data and zero or
    // negative lengths also produce no call.
    command.onUserVar0(cMidiEventUserVar0(unterminated.get(), static_cast<int>(length)));
    command.onUserVar0(cMidiEventUserVar0(nullptr, 10));
    command.onUserVar0(cMidiEventUserVar0(unterminated.get(), 0));
    command.onUserVar0(cMidiEventUserVar0(unterminated.get(), -3));
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_NE(log.find("Synth Command without terminating zero ignored!!!"), std::string::npos) << log;

    // A zero byte inside the length ends the text there.
    const uint8_t early[] = { 'R', 'E', 'Q', 'S', 'T', 'A', 'T', 0, 'X', 'X' };
    // The zero at index 7 ends the text, so the trailing bytes are never parsed.
    command.onUserVar0(cMidiEventUserVar0(early, sizeof(early)));
    EXPECT_EQ(join(handler.calls), "status");
}

TEST(cSynthCmd, ReplyTextsFollowTheirFormatsAndLimits)
{
    // The long path and long name exceed the reply limits and check truncation: load and
    // preset-end texts stop at 255 characters, and preset info stops at 127.
    const std::string longPath = "/" + std::string(299, 'p');
    const std::string longName(200, 'n');
    const struct
    {
        // makeStatInfo prints its third value times 100, truncated: 0.237 gives 23, 1.5 gives 150,
        // and NaN gives 0.
        cSynthCmd::Reply reply;
        std::string text;
    } cases[] = {
        { cSynthCmd::makeStatInfo(12, 2, 0.237), "STATINFO:12,2,23" },
        { cSynthCmd::makeStatInfo(0, 0, 1.5), "STATINFO:0,0,150" },
        { cSynthCmd::makeStatInfo(1, 1, 0.0 / 0.0), "STATINFO:1,1,0" },
        { cSynthCmd::makePresetInfo(2, 0, 5, 3, "Grand"), "PRESETINFO:2,0,5,3,Grand" },
        { cSynthCmd::makePresetEnd("Grand Bank"), "PRESETEND:Grand Bank" },
        { cSynthCmd::makeLoadEnd("/banks/a.sf2"), "LOADEND:/banks/a.sf2" },
        { cSynthCmd::makeLoadError(1, ""), "LOADERR:1," },
        { cSynthCmd::makeLoadError(2, "/banks/a.sf2"), "LOADERR:2,/banks/a.sf2" },
        { cSynthCmd::makeSpaceInfo(0, 123456789012LL), "SPACEINFO:0,123456789012" },
        { cSynthCmd::makeLoadEnd(longPath.c_str()), ("LOADEND:" + longPath).substr(0, 255) },
        { cSynthCmd::makeLoadError(1, longPath.c_str()), ("LOADERR:1," + longPath).substr(0, 255) },
        { cSynthCmd::makePresetEnd(longName.c_str()), ("PRESETEND:" + longName).substr(0, 255) },
        { cSynthCmd::makePresetInfo(0, 0, 0, 0, longName.c_str()), ("PRESETINFO:0,0,0,0," + longName).substr(0, 127) },
        { cSynthCmd::makePresetEnd(nullptr), "PRESETEND:" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::string(c.reply.text), c.text);
        // The length counts the zero, so "LOADERR:1," (10 characters) has length 11.
        EXPECT_EQ(c.reply.length, static_cast<int>(c.text.size()) + 1) << c.text;
        const cMidiEventUserVar0 event = c.reply.makeEvent();
        // The event built from a reply carries the same length.
        EXPECT_EQ(event.getLength(), c.reply.length);
    }
}
