#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "core/runtime/cLog.h"

namespace
{
// A private logger per test, so switches set here never leak into the shared instance.
std::string capture(cLog& log, int level, const char* text)
{
    testing::internal::CaptureStderr();
    log.log(level, "%s", text);
    return testing::internal::GetCapturedStderr();
}
}

TEST(cLog, LevelSwitchesDecideWhatPrints)
{
    cLog log;
    log.setLevel(0, true);
    EXPECT_EQ(capture(log, 0, "abc"), "abc\n");
    EXPECT_EQ(capture(log, 1, "info"), "");
    EXPECT_EQ(capture(log, 3, "error"), "");

    log.enableAll();
    EXPECT_EQ(capture(log, 4, "x"), "");
    EXPECT_EQ(capture(log, -1, "x"), "");
    EXPECT_FALSE(log.isEnabled(7));

    log.setThreshold(1);
    EXPECT_TRUE(log.isEnabled(0));
    EXPECT_TRUE(log.isEnabled(1));
    EXPECT_FALSE(log.isEnabled(2));
    EXPECT_FALSE(log.isEnabled(3));

    log.setLevel(9, true); // ignored
    log.setThreshold(-1);
    for (int level = 0; level < 4; ++level)
        EXPECT_FALSE(log.isEnabled(level));
}

TEST(cLog, TaggedLinesCarryPrefixTagAndStamp)
{
    cLog log;
    log.setLevel(3, true);
    const std::string line = capture(log, 3, "bank broken!!!");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(q7r_synth: \[ERROR\]\[\d+\.\d{6}\] bank broken!!!\n)")))
        << line;
}

TEST(cLog, LongMessagesAreCutAt255Characters)
{
    cLog log;
    log.setLevel(0, true);
    const std::string text(300, 'x');
    EXPECT_EQ(capture(log, 0, text.c_str()), std::string(255, 'x') + "\n");
}

// Lines logged on a thread marked real-time wait in order until printDeferred prints them on
// another; lines beyond the ring's room are counted, and the count is printed with the rest.
TEST(cLog, RealtimeLinesWaitForAnotherThreadToPrintThem)
{
    cLog log;
    log.setLevel(0, true);
    const auto logOnRealtimeThread = [&log](int count) {
        std::thread([&log, count] {
            const cLog::ScopedRealtime realtime;
            EXPECT_TRUE(cLog::isRealtimeThread());
            for (int i = 0; i < count; ++i)
                log.log(0, "line %d", i);
            log.log(1, "disabled"); // formats nothing and waits nowhere
        }).join();
    };
    testing::internal::CaptureStderr();
    logOnRealtimeThread(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.hasDeferred());
    testing::internal::CaptureStderr();
    EXPECT_EQ(3, log.printDeferred());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line 0\nline 1\nline 2\n");
    EXPECT_FALSE(log.hasDeferred());

    testing::internal::CaptureStderr();
    logOnRealtimeThread(cLog::kDeferredLines + 5);
    EXPECT_EQ(cLog::kDeferredLines, log.printDeferred());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("line 0\n"), std::string::npos);
    EXPECT_NE(printed.find("line " + std::to_string(cLog::kDeferredLines - 1) + "\n"), std::string::npos);
    EXPECT_EQ(printed.find("line " + std::to_string(cLog::kDeferredLines) + "\n"), std::string::npos);
    EXPECT_NE(printed.find("5 log lines from the audio thread lost"), std::string::npos) << printed;
    EXPECT_FALSE(log.hasDeferred());

    // Unmarked threads, and a scope asked not to mark, print at once.
    {
        const cLog::ScopedRealtime notMarked(false);
        EXPECT_FALSE(cLog::isRealtimeThread());
        EXPECT_EQ(capture(log, 0, "now"), "now\n");
    }
    EXPECT_FALSE(log.hasDeferred());
}
