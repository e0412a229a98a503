#include <gtest/gtest.h>

#include <regex>
#include <string>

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
