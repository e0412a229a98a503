#include <gtest/gtest.h>

#include "plugin/cSettings.h"
#include "support/DataFolderSandbox.h"

namespace
{
juce::File settingsFile(const DataFolderSandbox& sandbox)
{
    return sandbox.getUserRoot().getChildFile("Setting").getChildFile("settings.xml");
}
}

TEST(cSettings, LoadResultsAndFallbacks)
{
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no file
        bool locked;
        int result;
        int channel;
        bool updateCheck;
        bool logged;
    };
    const Case cases[] = {
        { "missing", nullptr, false, 255, 17, true, false },
        { "truncated", "<settings version=\"1.0\"><channel value=\"5\"/>", false, 255, 17, true, true },
        { "empty", "", false, 255, 17, true, true },
        { "wrong root", "<config><channel value=\"5\"/><updatecheck value=\"0\"/></config>", false, 254, 17, true, true },
        { "root in capitals", "<SETTINGS><channel value=\"5\"/></SETTINGS>", false, 254, 17, true, true },
        { "full", "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"0\"/></settings>", false, 0, 5, false, false },
        { "channel 16 any", "<settings><channel value=\"16\"/></settings>", false, 0, 16, true, false },
        { "channel 0", "<settings><channel value=\"0\"/></settings>", false, 0, 17, true, true },
        { "channel 18", "<settings><channel value=\"18\"/></settings>", false, 0, 17, true, true },
        { "channel text", "<settings><channel value=\"abc\"/></settings>", false, 0, 17, true, true },
        { "channel huge", "<settings><channel value=\"4294967301\"/></settings>", false, 0, 17, true, true },
        { "update no", "<settings><updatecheck value=\"no\"/></settings>", false, 0, 17, false, false },
        { "update yes", "<settings><updatecheck value=\"yes\"/></settings>", false, 0, 17, true, false },
        { "update true", "<settings><updatecheck value=\"true\"/></settings>", false, 0, 17, true, false },
        { "update without value", "<settings><updatecheck/></settings>", false, 0, 17, true, false },
        { "locked ignores channel", "<settings><channel value=\"5\"/></settings>", true, 0, 17, true, false },
    };
    for (const auto& c : cases)
    {
        DataFolderSandbox sandbox;
        if (c.text != nullptr)
            DataFolderSandbox::writeText(settingsFile(sandbox), c.text);
        cSettings settings;
        settings.setLocked(c.locked);
        // Values from before the load must not survive it.
        settings.setMidiChannel(3);
        settings.setUpdateCheck(false);

        testing::internal::CaptureStderr();
        const int result = settings.load();
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(settings.getMidiChannel(), c.channel) << c.name;
        EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck) << c.name;
        EXPECT_EQ(!log.empty(), c.logged) << c.name << ": " << log;
    }
}

TEST(cSettings, SaveWritesTheSharedFormAndLoadsBack)
{
    DataFolderSandbox sandbox;
    cSettings settings;
    settings.setLocked(false);
    settings.setMidiChannel(5);
    settings.setUpdateCheck(false);
    ASSERT_EQ(settings.save(), 0);

    juce::MemoryBlock bytes;
    ASSERT_TRUE(settingsFile(sandbox).loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString().toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                              "\r\n"
                                              "<settings version=\"1.0\">\r\n"
                                              "  <channel value=\"5\"/>\r\n"
                                              "  <updatecheck value=\"0\"/>\r\n"
                                              "</settings>\r\n");

    cSettings loaded;
    loaded.setLocked(false);
    EXPECT_EQ(loaded.load(), 0);
    EXPECT_EQ(loaded.getMidiChannel(), 5);
    EXPECT_FALSE(loaded.getUpdateCheck());
    EXPECT_FALSE(loaded.isChanged());
}

TEST(cSettings, SaveFailureIsReported)
{
    DataFolderSandbox sandbox;
    // A folder with content where the file should be: it is not replaced.
    DataFolderSandbox::writeText(settingsFile(sandbox).getChildFile("kept.txt"), "kept");
    cSettings settings;
    EXPECT_EQ(settings.save(), -1);
    EXPECT_EQ(settingsFile(sandbox).getChildFile("kept.txt").loadFileAsString(), "kept");
}

TEST(cSettings, SettersTrackChangesAndHonourTheLock)
{
    cSettings locked;
    EXPECT_TRUE(locked.isLocked());
    locked.setMidiChannel(5);
    EXPECT_EQ(locked.getMidiChannel(), 17);
    EXPECT_FALSE(locked.isChanged());
    locked.setUpdateCheck(true);
    EXPECT_FALSE(locked.isChanged());
    locked.setUpdateCheck(false);
    EXPECT_TRUE(locked.isChanged());

    cSettings open;
    open.setLocked(false);
    open.setMidiChannel(17);
    EXPECT_FALSE(open.isChanged());
    open.setMidiChannel(9);
    EXPECT_EQ(open.getMidiChannel(), 9);
    EXPECT_TRUE(open.isChanged());
    open.reset();
    EXPECT_EQ(open.getMidiChannel(), 17);
    EXPECT_TRUE(open.getUpdateCheck());
    EXPECT_TRUE(open.isChanged());

    EXPECT_EQ(cSettings::getMidiChannelName(17), "Any");
    EXPECT_EQ(cSettings::getMidiChannelName(16), "16");
}
