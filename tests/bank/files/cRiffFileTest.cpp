/*
 * Tests cRiffFile::load, which walks the chunk tree of a RIFF file and reports each step to a
 * cRiffFileDelegate. Files are built as sf2 Chunk trees, serialized to bytes and written to a
 * temporary file by walk(). Its cRecordingDelegate turns every callback into a short text token,
 * so one string states the whole walk. A chunk token gives the sub ids of the enclosing lists, the
 * chunk id, its size and the file position of its data. onError's return value decides whether the
 * walk goes on, and each walk must leave the cFile closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/files/cRiffFile.h"
#include "bank/files/cRiffFileDelegate.h"
#include "core/runtime/cFile.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
using sf2::Chunk;

// Records every event as text, so a test states the walk it expects in one line.
class cRecordingDelegate : public cRiffFileDelegate
{
public:
    // excuseErrors becomes onError's answer: true lets the walk go on past an error, false stops
    // it.
    explicit cRecordingDelegate(bool excuseErrors = false) : m_excuse(excuseErrors) {}

    void onLoadBegin() override { m_events += "begin;"; }
    void onLoadEnd() override { m_events += "end;"; }
    // stack.size() is the number of lists already entered, so the outer RIFF list is entered at
    // depth 0.
    void onListBegin(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack) override
    {
        m_events += "enter " + chunk.getSubIdText() + "@" + std::to_string(stack.size()) + ";";
    }
    void onListEnd(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack) override
    {
        m_events += "leave " + chunk.getSubIdText() + "@" + std::to_string(stack.size()) + ";";
    }
    // Builds the path from the sub ids on the stack, then appends id(size)@dataPosition; returning
    // true lets the walk go on to the next chunk.
    bool onChunk(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack) override
    {
        std::string path;
        for (const cRiffChunk& c : stack)
            path += c.getSubIdText() + "/";
        m_events += path + chunk.getIdText() + "(" + std::to_string(chunk.getSize()) + ")@"
                    + std::to_string(chunk.getDataPosition()) + ";";
        return true;
    }
    bool onError() override
    {
        m_events += "error;";
        return m_excuse;
    }

    std::string m_events;
    bool m_excuse;
};

struct WalkResult
{
    int result;
    std::string events;
    std::string log;
};

// Loads bytes through a plain cFile with stderr captured. Returns load's result, the recorded
// events and the log. The file must be closed again whatever load returned.
WalkResult walk(const std::vector<uint8_t>& bytes, bool excuseErrors = false)
{
    const std::string path = sf2::tempPath("riff.bin");
    EXPECT_TRUE(sf2::writeFile(path, bytes));
    cFile file;
    file.setPath(path);
    cRecordingDelegate delegate(excuseErrors);
    cRiffFile riff;
    riff.setDelegate(&delegate);
    testing::internal::CaptureStderr();
    const int result = riff.load(&file);
    WalkResult r { result, delegate.m_events, testing::internal::GetCapturedStderr() };
    EXPECT_FALSE(file.isOpen());
    std::remove(path.c_str());
    return r;
}

std::vector<uint8_t> bytesOf(const Chunk& root)
{
    return sf2::Sf2Writer::serialize(root);
}
}

TEST(cRiffFile, WalksListsAndChunksWithTheirStacks)
{
    const Chunk root = Chunk::list("RIFF", "sfbk",
                                   { Chunk::list("LIST", "INFO", { Chunk::leaf("ifil", { 2, 0, 1, 0 }) }),
                                     Chunk::list("LIST", "pdta", {}) });
    const WalkResult r = walk(bytesOf(root));
    EXPECT_EQ(r.result, 0) << r.log;
    // RIFF data starts at 8 and holds 40 bytes: 4 for sfbk, 8 + 16 for LIST INFO (4 for INFO, 8 +
    // 4 for ifil) and 8 + 4 for the empty LIST pdta. So INFO's data sits at 20, ifil's at 32 and
    // the second LIST's at 44. Each list is reported as a chunk first, then entered.
    EXPECT_EQ(r.events, "begin;RIFF(40)@8;enter sfbk@0;sfbk/LIST(16)@20;enter INFO@1;sfbk/INFO/ifil(4)@32;"
                        "leave INFO@1;sfbk/LIST(4)@44;enter pdta@1;leave pdta@1;leave sfbk@0;end;");
}

TEST(cRiffFile, OddChunksSkipTheirPadByte)
{
    // RIFF size 26 = 4 for test, 8 + 3 + 1 pad for abcd and 8 + 2 for efgh; the even-sized efgh
    // needs no pad.
    const Chunk root = Chunk::list("RIFF", "test", { Chunk::leaf("abcd", { 1, 2, 3 }), Chunk::leaf("efgh", { 4, 5 }) });
    const WalkResult r = walk(bytesOf(root));
    EXPECT_EQ(r.result, 0) << r.log;
    // The second header lies 12 bytes behind the first: 8 header bytes, 3 data, 1 pad.
    EXPECT_EQ(r.events, "begin;RIFF(26)@8;enter test@0;test/abcd(3)@20;test/efgh(2)@32;leave test@0;end;");
}

TEST(cRiffFile, MissingPadByteAtTheEndOfAListIsAnError)
{
    // The list claims 15 bytes: its last chunk's pad byte lies outside it.
    Chunk root = Chunk::list("RIFF", "test", { Chunk::list("LIST", "list", { Chunk::leaf("abcd", { 1, 2, 3 }) }) });
    // 15 = 4 for the sub id + 8 + 3 for abcd, one short of its pad byte; abcd is still reported
    // before the error.
    root.children[0].sizeOverride = 15;
    const WalkResult r = walk(bytesOf(root));
    EXPECT_EQ(r.result, -1);
    EXPECT_NE(r.events.find("test/list/abcd(3)@32;error;"), std::string::npos) << r.events;
    EXPECT_NE(r.log.find("failed to load file"), std::string::npos);
}

// Hostile sizes and shapes: each fails cleanly with its message and never reads outside the file.
TEST(cRiffFile, HostileStructuresFailWithTheirMessage)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // good is 24 bytes: RIFF at 0, its size 16 at 4, test at 8, abcd at 12, abcd's size 4 at 16
    // and its data at 20. withU32 rewrites one of those size fields.
    const std::vector<uint8_t> good = bytesOf(Chunk::list("RIFF", "test", { Chunk::leaf("abcd", { 1, 2, 3, 4 }) }));
    auto withU32 = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        sf2::putU32(b, offset, value);
        return b;
    };
    Chunk deep = Chunk::leaf("abcd", { 0, 0 });
    // kMaxListDepth + 4 lists wrap the leaf, the outermost one a RIFF, so the nesting exceeds the
    // limit by four.
    for (size_t i = 0; i < cRiffFile::kMaxListDepth + 4; ++i)
        deep = Chunk::list(i + 1 == cRiffFile::kMaxListDepth + 4 ? "RIFF" : "LIST", "nest", { deep });
    Chunk tooSmallList = Chunk::list("RIFF", "test", { Chunk::list("LIST", "abcd", {}) });
    // A declared size of 2 cannot hold the 4-byte sub id.
    tooSmallList.children[0].sizeOverride = 2;

    // Cutting at 6 leaves half a size field; at 10 the RIFF size of 16 no longer fits in the file.
    // withU32(4, 12) leaves the RIFF room for abcd's 8-byte header only, not its 4 data bytes.
    const std::vector<Case> cases = {
        { "header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "Failed to fread (size)" },
        { "sub id cut", std::vector<uint8_t>(good.begin(), good.begin() + 10), "Invalid chunk size. Out of file size." },
        { "riff size past file", withU32(4, 100), "Invalid chunk size. Out of file size." },
        { "riff size 2^31", withU32(4, 0x80000000u), "Invalid chunk size. Out of file size." },
        { "riff size 2^32-1", withU32(4, 0xffffffffu), "Invalid chunk size. Out of file size." },
        { "child size 2^31", withU32(16, 0x80000000u), "Invalid chunk size. Out of file size." },
        { "child size 2^32-8", withU32(16, 0xfffffff8u), "Invalid chunk size. Out of file size." },
        { "child larger than parent", withU32(4, 12), "Invalid chunk size. Out of parent size." },
        { "list smaller than its sub id", bytesOf(tooSmallList), "Failed to fread (Sub ID)" },
        { "nesting too deep", bytesOf(deep), "Too deep LIST nesting" },
    };
    for (const Case& c : cases)
    {
        const WalkResult r = walk(c.bytes);
        EXPECT_EQ(r.result, -1) << c.name;
        if (c.message != nullptr)
        {
            EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
        }
        // A refused walk never reaches onLoadEnd.
        EXPECT_EQ(r.events.find("end;"), std::string::npos) << c.name;
    }
}

TEST(cRiffFile, ExcusedErrorsMoveOnAndEnd)
{
    // A delegate that excuses every error still sees the walk end, also over garbage.
    std::vector<uint8_t> garbage(64, 0xff);
    // Sixty-four 0xff bytes form no valid header; with every onError answered true, load still
    // returns 0 and the walk ends.
    const WalkResult r = walk(garbage, true);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.events.find("error;"), std::string::npos);
}

TEST(cRiffFile, RefusesToWalkWithoutDelegateFileOrReadableFile)
{
    // The checks run in this order: delegate, then file, then open. Each fails with its own
    // message, and none of them calls the delegate, not even onLoadBegin.
    cRiffFile riff;
    cFile file;
    testing::internal::CaptureStderr();
    EXPECT_EQ(riff.load(&file), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Delegate is not set"), std::string::npos);

    cRecordingDelegate delegate;
    riff.setDelegate(&delegate);
    testing::internal::CaptureStderr();
    EXPECT_EQ(riff.load(nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File is not set"), std::string::npos);

    file.setPath("/nonexistent/q7r.sf2");
    testing::internal::CaptureStderr();
    EXPECT_EQ(riff.load(&file), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to open /nonexistent/q7r.sf2"), std::string::npos);
    EXPECT_EQ(delegate.m_events, "");
}
