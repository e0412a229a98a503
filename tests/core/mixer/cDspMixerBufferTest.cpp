/*
 * Exercises the mixer's per-thread line storage, the line allocator and the bus line through their
 * public calls only. Each mixer line holds one block per writer thread: mixLine folds the thread
 * blocks into thread 0's block, and moveLine hands a line's blocks to another line. Bad line,
 * thread or block numbers log an error on stderr and are refused, and captureErrors grabs that
 * text around a single call so it can be searched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "core/runtime/cLog.h"

namespace
{
// Adds value to every sample that beginWrite returns, so the sums checked below hold only if
// beginWrite gives zeroed samples for a block that was not filled.
void write(cBlockBuffer* block, float value)
{
    float* data = block->beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
        data[i] += value;
}

// Uses gtest's internal stderr capture, so the returned text is everything the action printed to
// stderr.
std::string captureErrors(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}
}

TEST(cDspMixerBuffer, MixLineSumsThreadBlocksAndSwapsWhenOnlyOneWrote)
{
    cDspMixerBuffer mixer;

    // Only thread 2 wrote: its storage moves to thread 0 without a copy.
    const float* thread2Storage = mixer.getThreadLine(7, 2)->getData();
    write(mixer.getThreadLine(7, 2), 0.25f);
    mixer.mixLine(7);
    EXPECT_TRUE(mixer.getLine(7)->isFilled());
    EXPECT_FALSE(mixer.getThreadLine(7, 2)->isFilled());
    EXPECT_EQ(mixer.getLine(7)->getData(), thread2Storage);
    EXPECT_FLOAT_EQ(mixer.getLine(7)->getData()[63], 0.25f);

    // Three writers sum into thread 0; the writer rule zeroes stale data first.
    mixer.getLine(7)->setFilled(false);
    write(mixer.getThreadLine(7, 0), 1.0f);
    write(mixer.getThreadLine(7, 1), 2.0f);
    write(mixer.getThreadLine(7, 3), 4.0f);
    mixer.mixLine(7);
    // After summing, every thread block past 0 is left unfilled, so the next write to it starts
    // from zero.
    for (int t = 1; t < cDspMixerBuffer::kThreadCount; ++t)
        EXPECT_FALSE(mixer.getThreadLine(7, t)->isFilled());
    // takeData hands the data out once; the second call on the next line gets nullptr.
    EXPECT_FLOAT_EQ(mixer.getLine(7)->takeData()[10], 7.0f);
    EXPECT_EQ(mixer.getLine(7)->takeData(), nullptr); // consumed

    // Nobody wrote: nothing becomes filled.
    mixer.mixLine(8);
    for (int t = 0; t < cDspMixerBuffer::kThreadCount; ++t)
        EXPECT_FALSE(mixer.getThreadLine(8, t)->isFilled());
}

TEST(cDspMixerBuffer, MoveLineHandsOverBlocksAndEmptiesTheSource)
{
    cDspMixerBuffer mixer;
    write(mixer.getLine(2), 0.5f);
    write(mixer.getLine(8), 9.0f);
    mixer.moveLine(2, 8);
    EXPECT_FALSE(mixer.getLine(2)->isFilled());
    EXPECT_FLOAT_EQ(mixer.getLine(8)->takeData()[0], 0.5f);

    // Moving from an empty line clears the destination.
    write(mixer.getThreadLine(8, 1), 1.0f);
    mixer.moveLine(2, 8);
    for (int t = 0; t < cDspMixerBuffer::kThreadCount; ++t)
        EXPECT_FALSE(mixer.getThreadLine(8, t)->isFilled());
}

TEST(cDspMixerBuffer, BadNumbersAreLoggedAndRefused)
{
    cDspMixerBuffer mixer;
    struct Case
    {
        std::function<void()> action;
        const char* error;
    };
    // Negative numbers log the "not allocated" wording; numbers that are too large log "Invalid"
    // or "Cannot" text that includes the number.
    const Case cases[] = {
        { [&] { EXPECT_EQ(mixer.getThreadLine(3, 4), nullptr); }, "Invalid thread number in mixer 4" },
        { [&] { EXPECT_EQ(mixer.getLine(-1), nullptr); }, "Not allocated line number in mixer!!!" },
        { [&] { EXPECT_EQ(mixer.getLine(92), nullptr); }, "Invalid line number in mixer 92" },
        { [&] { EXPECT_EQ(mixer.getLine(0, 1), nullptr); }, "Invalid block number in mixer 1" },
        { [&] { mixer.mixLine(-3); }, "Cannot mix not allocated line!!!" },
        { [&] { mixer.mixLine(92); }, "Cannot mix line number 92" },
        { [&] { mixer.moveLine(-1, 3); }, "Cannot copy lines -1,3 !!! " },
        { [&] { mixer.moveLine(3, 100); }, "Cannot copy lines number 3,100" },
        { [&] { mixer.clearLine(95); }, "Cannot clear line number 95" },
    };
    // Streaming c.error names the failing case, which the loop would otherwise hide.
    for (const Case& c : cases)
        EXPECT_NE(captureErrors(c.action).find(c.error), std::string::npos) << c.error;
}

TEST(cDspMixerLine, AllocatesLowestFreeLineUntilExhausted)
{
    cDspMixerLine lines;
    // allocate hands out lines in ascending order from 0 until kLineCount are taken; after that it
    // returns -1 and logs.
    for (int expected = 0; expected < cDspMixerLine::kLineCount; ++expected)
        ASSERT_EQ(lines.allocate(), expected);

    EXPECT_NE(captureErrors([&] { EXPECT_EQ(lines.allocate(), -1); }).find("Cannot allocate new DSP mixer line!!!"),
              std::string::npos);

    // Because allocate picks the lowest free line, the released 5 is the next one handed out.
    lines.release(5);
    EXPECT_FALSE(lines.isAllocated(5));
    EXPECT_EQ(lines.allocate(), 5);

    lines.release(40);
    // A second release of 40 is reported as never requested, while -1 and 92 each get their own
    // message; none of these stops 40 from being reused next.
    EXPECT_NE(captureErrors([&] { lines.release(40); }).find("Released line was never requested!!"),
              std::string::npos);
    EXPECT_NE(captureErrors([&] { lines.release(-1); }).find("Released line is not allocated!!"), std::string::npos);
    EXPECT_NE(captureErrors([&] { lines.release(92); }).find("Released line is out of range!!"), std::string::npos);
    EXPECT_EQ(lines.allocate(), 40);
}

TEST(cDspBusLine, StartsEmptyAndCopiesAllEightNumbers)
{
    // The three constructor numbers fill slots 0 to 2 and every other slot starts at -1; the copy
    // carries all slots, and reset sets each back to -1.
    cDspBusLine bus(8, 5, 5);
    bus.setLine(7, 3);
    const cDspBusLine copy = bus;
    EXPECT_EQ(copy[0], 8);
    EXPECT_EQ(copy[2], 5);
    EXPECT_EQ(copy[3], -1);
    EXPECT_EQ(copy[7], 3);
    EXPECT_EQ(copy[8], -1);
    bus.reset();
    for (int i = 0; i < cDspBusLine::kLineCount; ++i)
        EXPECT_EQ(bus[i], -1);
}
