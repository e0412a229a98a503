/*
 * Tests the settings store that keeps a MIDI channel and an update-check switch in settings.xml
 * under the sandbox's Setting folder. Each case runs in a fresh DataFolderSandbox, so a file
 * written for one case never reaches another. The tests pin the codes load returns (0 read, 255
 * missing or unparsable, 254 wrong root element) and the defaults it falls back to. They also pin
 * what it logs to stderr, the exact bytes save writes, the lock that blocks channel changes, and
 * the .damaged copy kept of a file that did not parse.
 */
#include <gtest/gtest.h>

#include "plugin/cSettings.h"
#include "support/DataFolderSandbox.h"

namespace
{
// This path must match where cSettings itself looks inside the sandbox, or every case would read
// as a missing file.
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
    // Defaults are channel 17 (named Any) and update check on. Only channels 1..16 are taken; 0,
    // 18, text and 4294967301 each log and fall back to 17. That last one is 2^32 + 5, so wrapping
    // it to 32 bits would have wrongly given 5. Only "0" and "no" switch the update check off. A
    // missing file falls back silently, with no log.
    const Case cases[] = {
        { "missing", nullptr, false, 255, 17, true, false },
        // The intact entry of a file cut short is still taken.
        { "truncated", "<settings version=\"1.0\"><channel value=\"5\"/>", false, 255, 5, true, true },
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
        // The lock is set before load because a locked load leaves the channel at 17 even when the
        // file holds another, as the last case shows.
        settings.setLocked(c.locked);
        // Values from before the load must not survive it.
        settings.setMidiChannel(3);
        settings.setUpdateCheck(false);

        // The test only checks whether anything was logged, not what was logged.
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
    // The exact bytes expected: an XML declaration, a blank line, CRLF line ends, two-space
    // indentation, version 1.0, and the switched-off update check written as 0.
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
    // Loading values does not count as a change, so a fresh load is not written back.
    EXPECT_FALSE(loaded.isChanged());
}

TEST(cSettings, SaveFailureIsReported)
{
    DataFolderSandbox sandbox;
    // A folder with content where the file should be: it is not replaced.
    DataFolderSandbox::writeText(settingsFile(sandbox).getChildFile("kept.txt"), "kept");
    cSettings settings;
    // Save reports -1 and leaves the directory and its content as they were.
    EXPECT_EQ(settings.save(), -1);
    EXPECT_EQ(settingsFile(sandbox).getChildFile("kept.txt").loadFileAsString(), "kept");
}

TEST(cSettings, SettersTrackChangesAndHonourTheLock)
{
    // A new cSettings starts locked. While locked, setMidiChannel is ignored and not counted as a
    // change, but the update check can still be set. Setting it to its current value, true, is not
    // a change.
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
    // Setting the channel to the value it already holds, 17, does not mark a change.
    open.setMidiChannel(17);
    EXPECT_FALSE(open.isChanged());
    open.setMidiChannel(9);
    EXPECT_EQ(open.getMidiChannel(), 9);
    EXPECT_TRUE(open.isChanged());
    // reset restores channel 17 and update check on.
    open.reset();
    EXPECT_EQ(open.getMidiChannel(), 17);
    EXPECT_TRUE(open.getUpdateCheck());
    EXPECT_TRUE(open.isChanged());

    EXPECT_EQ(cSettings::getMidiChannelName(17), "Any");
    EXPECT_EQ(cSettings::getMidiChannelName(16), "16");
}

// A settings file that does not parse is kept beside it before a save replaces it, and what its
// intact entries hold (a switched-off update check, a channel) survives the damaged one.
TEST(cSettings, DamagedFileKeepsIntactEntriesAndACopy)
{
    struct Case
    {
        const char* what;
        const char* text;
        int result;
        int channel;
        bool updateCheck;
    };
    // A damaged neighbour keeps both earlier values. A truncated file keeps the update check but
    // loses the channel that was cut. A wrong root keeps nothing, so the update check stays on.
    const Case cases[] = {
        { "damaged neighbour", "<settings version=\"1.0\">\n  <channel value=\"5\"/>\n  <updatecheck value=\"0\"/>\n"
                               "  <bogus value=\"1\" </settings>\n", 255, 5, false },
        { "truncated", "<settings version=\"1.0\">\n  <updatecheck value=\"0\"/>\n  <chan", 255, 17, false },
        { "wrong root", "<config><updatecheck value=\"0\"/></config>", 254, 17, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        const auto file = DataFolderSandbox::writeText(settingsFile(sandbox), c.text);
        cSettings settings;
        settings.setLocked(false);
        EXPECT_EQ(settings.load(), c.result);
        EXPECT_EQ(settings.getMidiChannel(), c.channel);
        EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck);

        settings.setMidiChannel(9);
        ASSERT_EQ(settings.save(), 0);
        // The first save after a failed load copies the unparsed text byte for byte to
        // settings.xml.damaged in the same folder.
        EXPECT_EQ(file.getSiblingFile("settings.xml.damaged").loadFileAsString(), juce::String(c.text));
        cSettings reloaded;
        reloaded.setLocked(false);
        EXPECT_EQ(reloaded.load(), 0);
        EXPECT_EQ(reloaded.getMidiChannel(), 9);
        EXPECT_EQ(reloaded.getUpdateCheck(), c.updateCheck);
        // Once replaced, later saves need no further copy.
        ASSERT_EQ(reloaded.save(), 0);
        // The folder holds just settings.xml and the one .damaged copy, so the second save made no
        // further copy.
        EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 2);
    }
}
