#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/cPluginPath.h"
#include "plugin/userdata/cSettings.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/userdata/cUserXml.h"
#include "KillAtStep.h"
#include "support/Deadline.h"
#include "support/DataFolderSandbox.h"
#include "support/OtherProgramsLock.h"
#include "support/ProcessorFixture.h"
#include "support/SpawnedProcess.h"

namespace
{
juce::File settingsFile(const DataFolderSandbox& sandbox)
{
    return sandbox.getUserRoot().getChildFile("Setting").getChildFile("settings.xml");
}

// A good save (channel 7, update check off), which leaves its last good copy beside it.
void saveLastGoodChannel7()
{
    cSettings saved;
    saved.setLocked(false);
    saved.setMidiChannel(7);
    saved.setUpdateCheck(false);
    ASSERT_EQ(saved.save(), 0);
    ASSERT_TRUE(cSettings::getLastGoodFile().existsAsFile());
}
}

class cSettingsProcessor : public processorTest::ProcessorFixture
{
};

namespace
{
// Bytes of a file as text, for a look at what it says.
std::string readBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes.toString().toStdString();
}
}

// Of a damaged file only the entries that are children of the root count: one inside another
// element or a CDATA section is none, and one after damage that hides where it stands cannot be
// read, so the check stays off and that is told. Alike in the standalone program and a plug-in.
TEST(cSettings, DamagedFileTakesOnlyEntriesItCanPlace)
{
    struct Case
    {
        const char* what;
        const char* entries; // after <settings><channel value="5"/>
        bool updateCheck;
        bool told; // the update check is named in the report
    };
    const Case cases[] = {
        { "inside another element", "<prefs><updatecheck value=\"1\"/></prefs><updatecheck value=\"0\"/><broken", false, false },
        { "inside CDATA", "<![CDATA[<x><updatecheck value=\"1\"/>]]><updatecheck value=\"0\"/><broken", false, false },
        { "inside CDATA after a '>'", "<![CDATA[ a > b <updatecheck value=\"1\"/> ]]>\n<updatecheck value=\"0\"/><broken", false,
          false },
        { "inside a document type's subset", "<!DOCTYPE x [<!ENTITY e \"<updatecheck value='1'/>\">]><updatecheck value=\"0\"/><b",
          false, false },
        { "after a tag broken off", "<prefs <updatecheck value=\"1\"/>", false, true },
        { "after an end tag that closes nothing", "<a></b><updatecheck value=\"1\"/><x", false, true },
        // Where the file says on, in its place, it is on.
        { "on beside a nested off", "<prefs><updatecheck value=\"0\"/></prefs><updatecheck value=\"1\"/><broken", true, false },
    };
    for (const bool locked : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (locked ? ", plug-in" : ", standalone"));
            DataFolderSandbox sandbox;
            DataFolderSandbox::writeText(settingsFile(sandbox),
                                         juce::String("<settings version=\"1.0\"><channel value=\"5\"/>") + c.entries);
            cSettings settings;
            settings.setLocked(locked);
            testing::internal::CaptureStderr();
            EXPECT_EQ(settings.load(), 255);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck);
            EXPECT_EQ(settings.getMidiChannel(), locked ? cSettings::kAnyChannel : 5);
            const auto report = settings.takeLoadReport();
            EXPECT_TRUE(report.contains("damaged")) << report;
            EXPECT_EQ(report.contains("update check cannot be read") || report.contains("update check off (not readable)"), c.told)
                << report;
        }
}

// A file whose text the parser could never finish (an instruction that text follows inside the
// root) is read as a damaged one, at once: in a plug-in that creating the instance reads.
TEST(cSettings, TextThatStallsTheParserIsReadAsDamaged)
{
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE(locked ? "plug-in" : "standalone");
        DataFolderSandbox sandbox;
        DataFolderSandbox::writeText(settingsFile(sandbox),
                                     "<settings version=\"1.0\"><channel value=\"5\"/><?p?>\n x<updatecheck value=\"0\"/></settings>");
        cSettings settings;
        settings.setLocked(locked);
        testing::internal::CaptureStderr();
        {
            const testsupport::Deadline deadline("loading the settings", std::chrono::seconds(60));
            EXPECT_EQ(settings.load(), 255);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("processing instruction"), std::string::npos) << log;
        EXPECT_EQ(settings.getMidiChannel(), locked ? cSettings::kAnyChannel : 5);
        EXPECT_TRUE(settings.takeLoadReport().contains("damaged"));
    }
}

// Without its file the settings are those of the last good copy, told once; a first start
// (neither there) takes the defaults quietly.
TEST(cSettings, MissingFileTakesTheLastGoodCopy)
{
    struct Case
    {
        const char* what;
        const char* lastGood; // nullptr: none
        bool locked;
        int channel;
        bool updateCheck;
        bool told;
    };
    const Case cases[] = {
        { "standalone", "<settings><channel value=\"7\"/><updatecheck value=\"0\"/></settings>", false, 7, false, true },
        { "plug-in", "<settings><channel value=\"7\"/><updatecheck value=\"0\"/></settings>", true, 17, false, true },
        { "copy says on", "<settings><channel value=\"7\"/><updatecheck value=\"1\"/></settings>", false, 7, true, true },
        { "copy unreadable", "<settings><chan", false, 17, false, true },
        { "copy without the check", "<settings><channel value=\"7\"/></settings>", false, 7, false, true },
        { "first start", nullptr, false, 17, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        settingsFile(sandbox).getParentDirectory().createDirectory();
        if (c.lastGood != nullptr)
            DataFolderSandbox::writeText(cSettings::getLastGoodFile(), c.lastGood);
        cSettings settings;
        settings.setLocked(c.locked);
        testing::internal::CaptureStderr();
        EXPECT_EQ(settings.load(), 255);
        const auto log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.getMidiChannel(), c.channel);
        EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck);
        const auto report = settings.takeLoadReport();
        EXPECT_EQ(report.isNotEmpty(), c.told) << report;
        EXPECT_EQ(!log.empty(), c.told) << log;
        if (c.told)
        {
            EXPECT_TRUE(report.contains(settingsFile(sandbox).getFullPathName() + " is missing")) << report;
            EXPECT_TRUE(report.contains(cSettings::getLastGoodFile().getFullPathName())) << report;
            EXPECT_TRUE(report.contains(juce::String("update check ") + (c.updateCheck ? "on" : "off"))) << report;
        }

        // A save of something else keeps what was taken.
        if (!c.locked)
        {
            settings.setMidiChannel(9);
            ASSERT_EQ(settings.save(), 0);
            cSettings reloaded;
            reloaded.setLocked(false);
            EXPECT_EQ(reloaded.load(), 0);
            EXPECT_EQ(reloaded.getMidiChannel(), 9);
            EXPECT_EQ(reloaded.getUpdateCheck(), c.updateCheck);
        }
    }
}

// A settings writer in a process of its own (started by SettingsWritersOfTwoProgramsTakeTurns
// and startWriter): loads, waits for the go, changes its one entry and saves, or closes when told
// to, with each write held open a moment so that two writers without order would overlap.
TEST(cSettingsWriter, OneProgramSaves)
{
    const char* role = std::getenv("Q7R_SETTINGS_WRITER");
    if (role == nullptr)
        GTEST_SKIP() << "started by SettingsWritersOfTwoProgramsTakeTurns only";
    const juce::File folder(juce::String(std::getenv("Q7R_SETTINGS_FOLDER")));
    cPluginPath::setBaseFolderOverride(folder.getChildFile("common"), folder.getChildFile("user"));
    const juce::String what(role);
    const bool standalone = what.startsWith("channel");
    const int value = what.fromFirstOccurrenceOf("=", false, false).getIntValue();
    cSettings settings;
    settings.setLocked(!standalone);
    settings.load();
    folder.getChildFile(what.upToFirstOccurrenceOf("=", false, false) + ".ready").create();
    while (!folder.getChildFile("go").exists())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cUserFile::stepHook() = [](const char* step) {
        if (juce::String(step) == "temporary file created")
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    if (standalone)
        settings.setMidiChannel(value);
    else
        settings.setUpdateCheck(value != 0);
    if (std::getenv("Q7R_SETTINGS_CLOSE") != nullptr)
    {
        settings.saveBeforeClose();
        return;
    }
    ASSERT_EQ(settings.save(), 0);
}

namespace
{
// Starts a writer program ("channel=N" for the standalone program, "updatecheck=0|1" for a
// plug-in instance) over the sandbox's folder; it waits for a "go" file there.
bool startWriter(const DataFolderSandbox& sandbox, const std::string& role, testproc::SpawnedProcess& process,
                 bool close = false)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return false;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back("Q7R_SETTINGS_WRITER=" + role);
    env.push_back("Q7R_SETTINGS_FOLDER=" + sandbox.getRoot().getFullPathName().toStdString());
    if (close)
        env.push_back("Q7R_SETTINGS_CLOSE=1");
    return process.start({ self, "--gtest_filter=cSettingsWriter.OneProgramSaves" }, env);
}

// Waits until every writer started is loaded, then lets them go at once.
void letWritersGo(const DataFolderSandbox& sandbox, const juce::StringArray& names)
{
    const auto folder = sandbox.getRoot();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto allReady = [&] {
        for (const auto& name : names)
            if (!folder.getChildFile(name + ".ready").exists())
                return false;
        return true;
    };
    while (!allReady() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    folder.getChildFile("go").create();
}
}

// The standalone program and a plug-in instance close at the same moment, each having changed
// one setting: both changes are in the file, round after round.
TEST(cSettings, SettingsWritersOfTwoProgramsTakeTurns)
{
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        DataFolderSandbox sandbox;
        const bool checkOn = round % 2 == 0;
        const int channel = 2 + round;
        DataFolderSandbox::writeText(settingsFile(sandbox), juce::String("<settings version=\"1.0\"><channel value=\"1\"/>")
                                                                 + "<updatecheck value=\"" + (checkOn ? "0" : "1") + "\"/></settings>");
        testproc::SpawnedProcess standalone, plugin;
        ASSERT_TRUE(startWriter(sandbox, "channel=" + std::to_string(channel), standalone));
        ASSERT_TRUE(startWriter(sandbox, "updatecheck=" + std::string(checkOn ? "1" : "0"), plugin));
        letWritersGo(sandbox, { "channel", "updatecheck" });
        // Signal 0 sends nothing: it waits for each to end by itself.
        EXPECT_EQ(standalone.stop(0, std::chrono::seconds(30)), 0);
        EXPECT_EQ(plugin.stop(0, std::chrono::seconds(30)), 0);

        cSettings settings;
        settings.setLocked(false);
        EXPECT_EQ(settings.load(), 0);
        EXPECT_EQ(settings.getMidiChannel(), channel) << readBytes(settingsFile(sandbox));
        EXPECT_EQ(settings.getUpdateCheck(), checkOn) << readBytes(settingsFile(sandbox));
    }
}

// As the programs make them: the standalone program is open when a plug-in instance switches
// the update check off and closes; the standalone program then changes its channel and closes.
// The file holds both.
TEST_F(cSettingsProcessor, StandaloneKeepsWhatAPluginChangedMeanwhile)
{
    DataFolderSandbox::writeText(settingsFile(sandbox),
                                 "<settings version=\"1.0\"><channel value=\"17\"/><updatecheck value=\"1\"/></settings>");
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = create();
    EXPECT_TRUE(standalone->getSettings().getUpdateCheck());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    {
        auto plugin = create();
        plugin->getSettings().setUpdateCheck(false);
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    standalone->getSettings().setMidiChannel(7);
    standalone.reset();

    cSettings settings;
    settings.setLocked(false);
    EXPECT_EQ(settings.load(), 0);
    EXPECT_EQ(settings.getMidiChannel(), 7);
    EXPECT_FALSE(settings.getUpdateCheck()) << readBytes(settingsFile(sandbox));
}

// The LV2 instance reads a damaged file's nested update check as no entry: the check is off.
TEST_F(cSettingsProcessor, PluginReadsOnlyTheEntriesOfTheRoot)
{
    DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><![CDATA[<prefs><updatecheck value=\"1\"/></prefs>]]>"
                                                        "<updatecheck value=\"0\"/><broken");
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    auto plugin = create();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_FALSE(plugin->getSettings().getUpdateCheck());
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
        // The intact entry of a file cut short is still taken.
        // A file is there but its update check cannot be read: the check stays off.
        { "truncated", "<settings version=\"1.0\"><channel value=\"5\"/>", false, 255, 5, false, true },
        { "empty", "", false, 255, 17, false, true },
        { "wrong root", "<config><channel value=\"5\"/><updatecheck value=\"0\"/></config>", false, 254, 17, false, true },
        { "root in capitals", "<SETTINGS><channel value=\"5\"/><updatecheck value=\"1\"/></SETTINGS>", false, 0, 5, true, false },
        { "full", "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"0\"/></settings>", false, 0, 5, false, false },
        { "channel 16", "<settings><channel value=\"16\"/><updatecheck value=\"1\"/></settings>", false, 0, 16, true, false },
        { "channel 18", "<settings><channel value=\"18\"/><updatecheck value=\"1\"/></settings>", false, 0, 17, true, true },
        { "update no", "<settings><channel value=\"17\"/><updatecheck value=\"no\"/></settings>", false, 0, 17, false, false },
        { "update yes", "<settings><channel value=\"17\"/><updatecheck value=\"yes\"/></settings>", false, 0, 17, true, false },
        { "update true", "<settings><channel value=\"17\"/><updatecheck value=\"true\"/></settings>", false, 0, 17, true, false },
        { "locked ignores channel", "<settings><channel value=\"5\"/><updatecheck value=\"1\"/></settings>", true, 0, 17, true, false },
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
    const Case cases[] = {
        { "damaged neighbour", "<settings version=\"1.0\">\n  <channel value=\"5\"/>\n  <updatecheck value=\"0\"/>\n"
                               "  <bogus value=\"1\" </settings>\n", 255, 5, false },
        { "truncated", "<settings version=\"1.0\">\n  <updatecheck value=\"0\"/>\n  <chan", 255, 17, false },
        { "wrong root", "<config><updatecheck value=\"1\"/></config>", 254, 17, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        const auto file = DataFolderSandbox::writeText(settingsFile(sandbox), c.text);
        // Another program reads the same damaged file while a third saves: it cannot set the
        // file aside, and saves after this one mended it.
        cSettings other;
        other.setLocked(true);
        {
            const OtherProgramsLock saving(cSettings::getLockFile());
            ASSERT_TRUE(saving.held());
            other.load();
        }
        ASSERT_TRUE(other.isDamaged());
        EXPECT_EQ(file.loadFileAsString(), juce::String(c.text));
        cSettings settings;
        settings.setLocked(false);
        EXPECT_EQ(settings.load(), c.result);
        EXPECT_EQ(settings.getMidiChannel(), c.channel);
        EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck);

        settings.setMidiChannel(9);
        ASSERT_EQ(settings.save(), 0);
        EXPECT_EQ(file.getSiblingFile("settings.xml.damaged").loadFileAsString(), juce::String(c.text));
        // The file it finds reads whole: no copy of it is kept as damaged.
        other.setUpdateCheck(!c.updateCheck);
        ASSERT_EQ(other.save(), 0);
        other.setUpdateCheck(c.updateCheck);
        ASSERT_EQ(other.save(), 0);
        cSettings reloaded;
        reloaded.setLocked(false);
        EXPECT_EQ(reloaded.load(), 0);
        EXPECT_EQ(reloaded.getMidiChannel(), 9);
        EXPECT_EQ(reloaded.getUpdateCheck(), c.updateCheck);
        // Once replaced, later saves need no further copy.
        ASSERT_EQ(reloaded.save(), 0);
        // The file, the damaged copy, the last good copy and the writers' lock.
        EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 4);
    }
}

// The first program that reads a damaged file sets it aside at once, whether it may use the
// channel or not: the copy keeps its bytes, and the file holds what that load took (the channel
// the last good copy kept where the file's cannot be read), so the next program reads a whole
// file and is told nothing.
TEST(cSettings, TheFirstReaderSetsADamagedFileAside)
{
    struct Case
    {
        const char* what;
        std::string text;
        int result;
        bool updateCheck;
    };
    std::string unclosed = "<settings version=\"1.0\"><updatecheck value=\"1\"/>";
    for (int i = 0; i < 50; ++i)
        unclosed += "<n" + std::to_string(i) + ">";
    std::string tooLarge = "<settings version=\"1.0\"><updatecheck value=\"1\"/>";
    tooLarge.resize(static_cast<size_t>(cUserXml::kMaxFileSize) + 1, ' ');
    const Case cases[] = {
        { "elements never closed", unclosed, 255, true },
        { "a channel that cannot be read", "<settings version=\"1.0\"><channel value=\"x\"/><updatecheck value=\"0\"/></settings>",
          0, false },
        { "another root", "<config><channel value=\"3\"/><updatecheck value=\"1\"/></config>", 254, false },
        // Nothing of it is read: it is moved aside whole.
        { "larger than a settings file may be", tooLarge, 255, false },
    };
    for (const bool locked : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (locked ? ", plug-in" : ", standalone"));
            DataFolderSandbox sandbox;
            saveLastGoodChannel7();
            const auto file = DataFolderSandbox::writeText(settingsFile(sandbox), c.text);
            cSettings first;
            first.setLocked(locked);
            testing::internal::CaptureStderr();
            EXPECT_EQ(first.load(), c.result);
            testing::internal::GetCapturedStderr();
            EXPECT_FALSE(first.isDamaged());
            EXPECT_EQ(first.getMidiChannel(), locked ? cSettings::kAnyChannel : 7);
            EXPECT_EQ(first.getUpdateCheck(), c.updateCheck);
            // A channel a plug-in does not use is not told there.
            EXPECT_EQ(first.takeLoadReport().isNotEmpty(), !locked || c.result != 0);
            // (Compared whole, shown by their starts: a case is 16 MiB.)
            EXPECT_TRUE(readBytes(file.getSiblingFile("settings.xml.damaged")) == c.text);
            // Readable by its owner alone, whether copied or moved aside unread.
            struct stat kept {};
            ASSERT_EQ(::stat(file.getSiblingFile("settings.xml.damaged").getFullPathName().toRawUTF8(), &kept), 0);
            EXPECT_EQ(kept.st_mode & 07777, 0600u);

            cSettings next;
            next.setLocked(false);
            EXPECT_EQ(next.load(), 0) << readBytes(file).substr(0, 200);
            EXPECT_FALSE(next.isDamaged());
            EXPECT_TRUE(next.takeLoadReport().isEmpty());
            EXPECT_EQ(next.getMidiChannel(), 7);
            EXPECT_EQ(next.getUpdateCheck(), c.updateCheck);
        }
}

// A save over a damaged file that another program rewrites (without the lock) five times while
// the save tries keeps one copy, of the damage it replaced: the tries that found the file changed
// under them keep none.
TEST(cSettings, ASaveOverAFileThatKeepsChangingKeepsOneCopy)
{
    DataFolderSandbox sandbox;
    const auto file = DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"5\"/><x");
    cSettings settings;
    settings.setLocked(false);
    {
        // Another program holds the lock: the load leaves the damage for a save.
        const OtherProgramsLock saving(cSettings::getLockFile());
        ASSERT_TRUE(saving.held());
        testing::internal::CaptureStderr();
        settings.load();
        testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(settings.isDamaged());
    int rewrites = 0;
    std::string last;
    cUserFile::stepHook() = [&](const char* step) {
        if (std::strcmp(step, "temporary file written") != 0 || rewrites >= 5)
            return;
        ++rewrites;
        last = "<settings version=\"1.0\"><channel value=\"5\"/><x" + std::string(static_cast<size_t>(rewrites), 'y');
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << last;
    };
    settings.setMidiChannel(9);
    testing::internal::CaptureStderr();
    const int saved = settings.save();
    testing::internal::GetCapturedStderr();
    cUserFile::stepHook() = nullptr;
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(rewrites, 5);
    const auto copies = file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "settings.xml.damaged*");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readBytes(copies[0]), last);
    cSettings next;
    next.setLocked(false);
    EXPECT_EQ(next.load(), 0);
    EXPECT_EQ(next.getMidiChannel(), 9);
}

namespace
{
// Resident memory of this process in kB: now, and at its peak since resetPeak.
long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}
}

// A large damaged file of distinct elements that never close is read, scanned and set aside
// holding a few copies of its bytes at most, not memory for every element it opens.
TEST(cSettings, ALargeDamagedFileIsReadInMemoryOfItsOwnSize)
{
    DataFolderSandbox sandbox;
    constexpr size_t kBytes = 8 * 1024 * 1024;
    {
        std::string text = "<settings version=\"1.0\"><channel value=\"3\"/><updatecheck value=\"0\"/>";
        text.reserve(kBytes + 32);
        for (int i = 0; text.size() < kBytes; ++i)
            text += "<n" + std::to_string(i) + ">";
        const auto file = settingsFile(sandbox);
        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
    }
    if (!resetPeak())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const long before = statusKilobytes("VmRSS:");
    cSettings settings;
    settings.setLocked(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings.load(), 255);
    testing::internal::GetCapturedStderr();
    const long grown = statusKilobytes("VmHWM:") - before;
    std::printf("Peak growth loading a damaged file of %zu kB: %ld kB\n", kBytes / 1024, grown);
    EXPECT_EQ(settings.getMidiChannel(), 3);
    EXPECT_FALSE(settings.isDamaged());
    EXPECT_LT(grown, static_cast<long>(5 * kBytes / 1024)) << grown << " kB at the peak for a file of " << kBytes / 1024 << " kB";
}

// Each damaged form keeps what the musician chose: the entries the file still holds are taken
// (whatever the blanks between attributes, comments and stray bytes around them), the rest comes
// from the copy kept at the last save, and the update check never comes back on by itself. The
// damage is told once.
TEST(cSettings, DamagedFormsKeepTheChoices)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool channelInFile; // the file's channel 5 can still be read
        bool damaged = true; // else it reads whole, and nothing is told
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const Case cases[] = {
        { "Latin-1 byte in a comment",
          head + "<settings version=\"1.0\">\n  <!-- caf\xe9 -->\n  <channel value=\"5\"/>\n  <updatecheck value=\"0\"/>\n</settings>\n",
          true },
        { "Latin-1 byte outside the entries",
          head + "<settings version=\"1.0\xe9\">\n  <channel value=\"5\"/>\n  <updatecheck value=\"0\"/>\n</settings>\n", true },
        { "attribute on the next line, damage after",
          head + "<settings version=\"1.0\">\n  <channel\n    value=\"5\"/>\n  <updatecheck\r\n value = '0' />\n  <broken </settings>\n",
          true },
        { "attribute after a tab, damage after",
          head + "<settings version=\"1.0\">\n  <channel\tvalue=\"5\"/>\n  <updatecheck\tvalue=\"0\"/>\n  <x a=\"", true },
        { "old entry kept in a comment",
          head + "<settings>\n  <!-- <updatecheck value=\"1\"/> <channel value=\"9\"/> -->\n  <channel value=\"5\"/>\n"
                 "  <updatecheck value=\"0\"/>\n  <x\n",
          true },
        { "root in another case", head + "<Settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"0\"/></Settings>",
          true, false },
        // Entries the file no longer holds come from the last good copy.
        { "update check cut off", head + "<settings version=\"1.0\">\n  <channel value=\"5\"/>\n  <updatecheck val", true },
        { "only a comment holds the entries",
          head + "<settings version=\"1.0\">\n  <!-- <channel value=\"5\"/><updatecheck value=\"1\"/> -->\n  <chan", false },
        { "wrong root", head + "<config><channel value=\"5\"/><updatecheck value=\"1\"/></config>", false },
        { "binary", std::string("\x00\xff\xfe\x01<settings", 10), false },
        // Overlong forms in the channel's own value leave it unread rather than reach a string.
        { "overlong UTF-8 in the channel value",
          head + "<settings version=\"1.0\">\n  <channel value=\"\xc0\xb5" + std::string(64, '\xc0') + "\"/>\n"
                 "  <updatecheck value=\"0\"/>\n</settings>\n",
          false },
    };
    for (const bool withLastGood : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (withLastGood ? ", last good copy there" : ", no last good copy"));
            DataFolderSandbox sandbox;
            const auto file = settingsFile(sandbox);
            if (withLastGood)
            {
                ASSERT_NO_FATAL_FAILURE(saveLastGoodChannel7());
            }
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE(file.replaceWithData(c.text.data(), c.text.size()));

            cSettings settings;
            settings.setLocked(false);
            testing::internal::CaptureStderr();
            settings.load();
            testing::internal::GetCapturedStderr();
            EXPECT_FALSE(settings.getUpdateCheck());
            EXPECT_EQ(settings.getMidiChannel(), c.channelInFile ? 5 : withLastGood ? 7 : cSettings::kAnyChannel);

            const auto report = settings.takeLoadReport();
            if (c.damaged)
            {
                EXPECT_TRUE(report.contains("damaged")) << report;
                EXPECT_TRUE(report.contains("update check off")) << report;
            }
            else
                EXPECT_TRUE(report.isEmpty()) << report;
            EXPECT_TRUE(settings.takeLoadReport().isEmpty());
        }
}

// A file that reads whole tells nothing.
TEST(cSettings, IntactFileTellsNothing)
{
    DataFolderSandbox sandbox;
    cSettings saved;
    saved.setUpdateCheck(false);
    ASSERT_EQ(saved.save(), 0);
    cSettings loaded;
    EXPECT_EQ(loaded.load(), 0);
    EXPECT_FALSE(loaded.getUpdateCheck());
    EXPECT_TRUE(loaded.takeLoadReport().isEmpty());
}

// Each entry of a file that parses is read on its own: one that is missing or cannot be read
// keeps the update check off (the musician had switched it off at the last save) and the
// channel of the last good copy, or Any without one, and is logged and told.
TEST(cSettings, UnreadableEntriesKeepTheChoices)
{
    struct Case
    {
        const char* what;
        const char* entries; // inside <settings>
        int channel;         // with the last good copy (channel 7); without it, 5 or Any
        bool updateCheck;
    };
    const Case cases[] = {
        { "update check without a value", "<channel value=\"5\"/><updatecheck/>", 5, false },
        { "update check as text", "<channel value=\"5\"/><updatecheck>0</updatecheck>", 5, false },
        { "misspelt attribute", "<channel value=\"5\"/><updatecheck valeu=\"0\"/>", 5, false },
        { "name in another case", "<channel value=\"5\"/><UpdateCheck value=\"0\"/>", 5, false },
        { "update check missing", "<channel value=\"5\"/>", 5, false },
        { "channel as text", "<channel value=\"abc\"/><updatecheck value=\"1\"/>", 7, true },
        { "channel 0", "<channel value=\"0\"/><updatecheck value=\"1\"/>", 7, true },
        { "channel beyond 32 bits", "<channel value=\"99999999999\"/><updatecheck value=\"1\"/>", 7, true },
        { "channel missing", "<updatecheck value=\"1\"/>", 7, true },
    };
    for (const bool withLastGood : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (withLastGood ? ", last good copy there" : ", no last good copy"));
            DataFolderSandbox sandbox;
            if (withLastGood)
            {
                ASSERT_NO_FATAL_FAILURE(saveLastGoodChannel7());
            }
            const auto text = juce::String("<?xml version=\"1.0\"?>\n<settings version=\"1.0\">") + c.entries + "</settings>\n";
            DataFolderSandbox::writeText(settingsFile(sandbox), text);

            cSettings settings;
            settings.setLocked(false);
            testing::internal::CaptureStderr();
            EXPECT_EQ(settings.load(), 0);
            const auto log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(settings.getMidiChannel(), c.channel == 7 && !withLastGood ? cSettings::kAnyChannel : c.channel);
            EXPECT_EQ(settings.getUpdateCheck(), c.updateCheck);
            const auto report = settings.takeLoadReport();
            EXPECT_TRUE(report.contains(c.updateCheck ? "MIDI channel " : "update check ")) << report;
            EXPECT_TRUE(report.contains(settingsFile(sandbox).getFullPathName())) << report;
            EXPECT_FALSE(log.empty());

            // The entry as it was is kept before the save replaces it.
            settings.setUpdateCheck(!settings.getUpdateCheck());
            ASSERT_EQ(settings.save(), 0);
            if (juce::String(c.what).endsWith("missing") || juce::String(c.what).contains("another case"))
                EXPECT_FALSE(settingsFile(sandbox).getSiblingFile("settings.xml.damaged").exists());
            else
                EXPECT_EQ(settingsFile(sandbox).getSiblingFile("settings.xml.damaged").loadFileAsString(), text);
        }
}

// A plug-in instance writes only what it owns: the channel, which it never loaded, stays as the
// file holds it when the instance saves (also when the standalone program changed it meanwhile),
// and so do entries this version does not know.
TEST(cSettings, PluginInstanceKeepsTheEntriesItDoesNotOwn)
{
    DataFolderSandbox sandbox;
    const auto file = DataFolderSandbox::writeText(
        settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/>"
                               "<later value=\"x\"/></settings>");
    cSettings plugin;
    plugin.setLocked(true);
    ASSERT_EQ(plugin.load(), 0);
    EXPECT_EQ(plugin.getMidiChannel(), cSettings::kAnyChannel);
    plugin.setUpdateCheck(false);
    ASSERT_EQ(plugin.save(), 0);

    const auto readBack = [] {
        cSettings standalone;
        standalone.setLocked(false);
        EXPECT_EQ(standalone.load(), 0);
        EXPECT_TRUE(standalone.takeLoadReport().isEmpty());
        return std::make_pair(standalone.getMidiChannel(), standalone.getUpdateCheck());
    };
    EXPECT_EQ(readBack(), std::make_pair(5, false));
    EXPECT_TRUE(file.loadFileAsString().contains("<later value=\"x\"/>"));

    // The standalone program changed the channel while the plug-in ran.
    cSettings standalone;
    standalone.setLocked(false);
    standalone.load();
    standalone.setMidiChannel(9);
    ASSERT_EQ(standalone.save(), 0);
    plugin.setUpdateCheck(true);
    ASSERT_EQ(plugin.save(), 0);
    EXPECT_EQ(readBack(), std::make_pair(9, true));

    // Without a channel in the file by then, the one of the last save (the last good copy) goes
    // back.
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><updatecheck value=\"1\"/></settings>");
    plugin.setUpdateCheck(false);
    ASSERT_EQ(plugin.save(), 0);
    EXPECT_EQ(readBack(), std::make_pair(9, false));
}

// As the wrappers make them: an LV2 instance and a CLAP one (whose wrapper type this JUCE leaves
// undefined) switch the update check off and close; the standalone program then still
// receives on channel 5.

TEST_F(cSettingsProcessor, PluginInstanceSavesWithoutTheChannel)
{
    using Type = juce::AudioProcessor::WrapperType;
    for (const auto type : { Type::wrapperType_LV2, Type::wrapperType_Undefined })
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(type));
        const auto file = DataFolderSandbox::writeText(
            settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/></settings>");
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        {
            auto plugin = create();
            EXPECT_EQ(plugin->getSettings().getMidiChannel(), cSettings::kAnyChannel);
            plugin->getSettings().setUpdateCheck(false);
        }
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
        auto standalone = create();
        EXPECT_EQ(standalone->getSettings().getMidiChannel(), 5);
        EXPECT_FALSE(standalone->getSettings().getUpdateCheck());
        standalone.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
}

namespace
{
// Loads, changes one setting and saves, in a program of its own; stepped is called at each step
// of the save's writes. Returns the child (its exit status: 0 saved, 1 not).
template <typename Change, typename Step>
pid_t saveElsewhere(Change change, Step stepped)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        cSettings settings;
        settings.setLocked(false);
        settings.load();
        change(settings);
        cUserFile::stepHook() = stepped;
        ::_exit(settings.save() == 0 ? 0 : 1);
    }
    return child;
}

int exitStatus(pid_t child, int options = 0)
{
    int status = -1;
    if (::waitpid(child, &status, options) != child)
        return -1;
    if (WIFSTOPPED(status))
        return -SIGSTOP;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

juce::StringArray temporaries(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, ".q7r-*"))
        names.add(file.getFileName());
    return names;
}
}

// One program holds the settings lock mid-write (its file read, its new file written), stopped;
// another that waits out the lock writes nothing, says why and keeps its change. When the first
// goes on and the second saves again (as it does at its next change or close), the file holds
// both changes: no save lands over a newer one.
TEST(cSettings, AWriterThatWaitsOutTheLockIsNotUndone)
{
    DataFolderSandbox sandbox;
    DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    const auto first = saveElsewhere([](cSettings& s) { s.setUpdateCheck(false); },
                                     [](const char* step) {
                                         static bool stopped = false;
                                         if (!stopped && juce::String(step) == "temporary file written")
                                         {
                                             stopped = true;
                                             ::raise(SIGSTOP);
                                         }
                                     });
    ASSERT_EQ(exitStatus(first, WUNTRACED), -SIGSTOP);
    cSettings second;
    second.setLocked(false);
    second.load();
    second.setMidiChannel(9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.save(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.getSaveError(), "another program holds its lock");
    EXPECT_TRUE(second.isChanged());
    ::kill(first, SIGCONT);
    EXPECT_EQ(exitStatus(first), 0);
    EXPECT_EQ(second.save(), 0);

    cSettings settings;
    settings.setLocked(false);
    EXPECT_EQ(settings.load(), 0);
    EXPECT_EQ(settings.getMidiChannel(), 9) << readBytes(settingsFile(sandbox));
    EXPECT_FALSE(settings.getUpdateCheck()) << readBytes(settingsFile(sandbox));
}

// Anything but a plain lock file at the lock's path is moved aside whole and a lock file made in
// its place, so saves take turns again; a read-only lock file locks as it is.
TEST(cSettings, ALockPathThatIsNoLockFileIsReplaced)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File& lock, const juce::File& elsewhere)> make;
        bool movedAside;
    };
    const Case cases[] = {
        { "folder", [](const juce::File& lock, const juce::File&) { DataFolderSandbox::writeText(lock.getChildFile("inside"), "x"); }, true },
        { "link to a file",
          [](const juce::File& lock, const juce::File& elsewhere) {
              DataFolderSandbox::writeText(elsewhere, "mine");
              elsewhere.createSymbolicLink(lock, true);
          },
          true },
        { "dangling link", [](const juce::File& lock, const juce::File& elsewhere) { elsewhere.createSymbolicLink(lock, true); }, true },
        { "FIFO", [](const juce::File& lock, const juce::File&) { ::mkfifo(lock.getFullPathName().toRawUTF8(), 0600); }, true },
        { "read-only file",
          [](const juce::File& lock, const juce::File&) {
              lock.create();
              ::chmod(lock.getFullPathName().toRawUTF8(), 0400);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        settingsFile(sandbox).getParentDirectory().createDirectory();
        const auto lock = cSettings::getLockFile();
        const auto elsewhere = sandbox.getRoot().getChildFile("elsewhere");
        c.make(lock, elsewhere);
        cSettings settings;
        settings.setLocked(false);
        settings.setMidiChannel(4);
        testing::internal::CaptureStderr();
        EXPECT_EQ(settings.save(), 0);
        testing::internal::GetCapturedStderr();

        struct stat info {};
        ASSERT_EQ(::lstat(lock.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        const auto aside = lock.getSiblingFile(lock.getFileName() + ".aside");
        EXPECT_EQ(aside.exists() || aside.isSymbolicLink(), c.movedAside);
        if (juce::String(c.what) == "folder")
        {
            EXPECT_TRUE(aside.getChildFile("inside").existsAsFile());
        }
        if (juce::String(c.what) == "link to a file")
        {
            EXPECT_EQ(elsewhere.loadFileAsString(), "mine");
        }
        // The lock works: held here, another program cannot take it.
        const cUserFile::ScopedLock held(lock, 0);
        EXPECT_TRUE(held.isLocked()) << held.getReason();
        const pid_t other = ::fork();
        if (other == 0)
            ::_exit(cUserFile::ScopedLock(lock, 0).isLocked() ? 1 : 0);
        EXPECT_EQ(exitStatus(other), 0) << "the lock excludes no one";
    }
}

// Saves killed at every step of their writes leave temporary files; the next start removes
// them, as the Preset folder's start does, and the settings read as the last whole save left them.
TEST(cSettings, StartRemovesWhatKilledSavesLeft)
{
    DataFolderSandbox sandbox;
    DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    const auto folder = settingsFile(sandbox).getParentDirectory();
    int steps = 0;
    {
        const auto counted = saveElsewhere([](cSettings& s) { s.setMidiChannel(2); }, [](const char*) {});
        ASSERT_EQ(exitStatus(counted), 0);
        cUserFile::stepHook() = [&steps](const char*) { ++steps; };
        cSettings settings;
        settings.setLocked(false);
        settings.load();
        settings.setMidiChannel(3);
        ASSERT_EQ(settings.save(), 0);
        cUserFile::stepHook() = nullptr;
    }
    ASSERT_GE(steps, 4);
    for (int round = 0; round < 2; ++round)
        for (int stop = 0; stop < steps; ++stop)
        {
            const auto killed = saveElsewhere([stop](cSettings& s) { s.setMidiChannel(5 + stop); },
                                              [stop, count = 0](const char*) mutable {
                                                  if (count++ == stop)
                                                      ::raise(SIGKILL);
                                              });
            EXPECT_EQ(exitStatus(killed), -SIGKILL) << stop;
        }
    EXPECT_FALSE(temporaries(folder).isEmpty());
    cSettings settings;
    settings.setLocked(false);
    testing::internal::CaptureStderr();
    settings.load();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(temporaries(folder).joinIntoString(", "), "");
    EXPECT_GE(settings.getMidiChannel(), 3);
    settings.setUpdateCheck(false);
    EXPECT_EQ(settings.save(), 0);
    EXPECT_EQ(temporaries(folder).joinIntoString(", "), "");
}

// A change that cannot be written (32 damaged copies kept already, a full disk) says why and
// stays: the next save of the same program writes it once it can. A program closing on the full
// disk says why its change could not be kept either.
TEST(cSettings, AChangeThatCannotBeWrittenIsKeptAndTold)
{
    DataFolderSandbox sandbox;
    const auto file = settingsFile(sandbox);
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/><broken");
    for (int n = 1; n <= cUserFile::kMaxKeptCopies; ++n)
        DataFolderSandbox::writeText(file.getSiblingFile("settings.xml.damaged" + (n > 1 ? "-" + juce::String(n) : juce::String())),
                                     "other " + juce::String(n));
    cSettings settings;
    settings.setLocked(false);
    testing::internal::CaptureStderr();
    settings.load();
    settings.setMidiChannel(6);
    EXPECT_EQ(settings.save(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(settings.getSaveError().contains("32 copies")) << settings.getSaveError();
    EXPECT_TRUE(settings.isChanged());
    file.getSiblingFile("settings.xml.damaged-32").deleteFile();
    testing::internal::CaptureStderr();
    EXPECT_EQ(settings.save(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(settings.getSaveError().isEmpty());
    EXPECT_FALSE(settings.isChanged());
    cSettings reloaded;
    reloaded.setLocked(false);
    EXPECT_EQ(reloaded.load(), 0);
    EXPECT_EQ(reloaded.getMidiChannel(), 6);

    // A full disk: a small file system of its own over the Setting folder, where allowed.
    const auto folder = file.getParentDirectory();
    if (::mount("q7r-full", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
    {
        std::printf("full disk not tried: no file system can be mounted here (%s)\n", std::strerror(errno));
        return;
    }
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    const auto filler = folder.getChildFile("filler");
    {
        juce::FileOutputStream out(filler);
        const juce::MemoryBlock block(4096, true);
        while (out.write(block.getData(), block.getSize()) && out.getStatus().wasOk() && filler.getSize() < 1024 * 1024)
            out.flush();
    }
    cSettings full;
    full.setLocked(false);
    full.load();
    full.setMidiChannel(8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(full.save(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(full.getSaveError().isEmpty());
    EXPECT_TRUE(full.isChanged());
    // A program closing then cannot keep its change either, and says why.
    {
        cSettings closing;
        closing.setLocked(true);
        closing.load();
        closing.setUpdateCheck(false);
        testing::internal::CaptureStderr();
        EXPECT_EQ(closing.saveBeforeClose(), -1);
        const auto log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("could not be kept in " + cSettings::getUnsavedFile().getFullPathName().toStdString() + " ("
                           + std::strerror(ENOSPC) + ")"),
                  std::string::npos)
            << log;
    }
    filler.deleteFile();
    EXPECT_EQ(full.save(), 0) << full.getSaveError();
    cSettings after;
    after.setLocked(false);
    EXPECT_EQ(after.load(), 0);
    EXPECT_EQ(after.getMidiChannel(), 8);
    ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// A change the close cannot write either (32 damaged copies kept already) is kept beside the
// settings: a plug-in instance leaves its channel to the standalone program, whose next start
// uses it, tells it in the load report and saves it.
TEST_F(cSettingsProcessor, AChangeTheCloseCannotSaveIsToldAtTheNextStart)
{
    const auto file = settingsFile(sandbox);
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/><broken");
    for (int n = 1; n <= cUserFile::kMaxKeptCopies; ++n)
        DataFolderSandbox::writeText(file.getSiblingFile("settings.xml.damaged" + (n > 1 ? "-" + juce::String(n) : juce::String())),
                                     "other " + juce::String(n));
    const auto start = [](juce::AudioProcessor::WrapperType type) {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        auto processor = create();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    };
    testing::internal::CaptureStderr();
    {
        auto standalone = start(juce::AudioProcessor::wrapperType_Standalone);
        standalone->getSettings().takeLoadReport();
        standalone->getSettings().setMidiChannel(9);
        standalone->saveSettings();
    }
    ASSERT_TRUE(cSettings::getUnsavedFile().existsAsFile());
    file.getSiblingFile("settings.xml.damaged-32").deleteFile();
    {
        auto plugin = start(juce::AudioProcessor::wrapperType_LV2);
        const auto report = plugin->getSettings().takeLoadReport();
        EXPECT_FALSE(report.contains("last closed")) << report;
    }
    EXPECT_TRUE(cSettings::getUnsavedFile().existsAsFile());
    {
        auto standalone = start(juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_EQ(standalone->getSettings().getMidiChannel(), 9);
        const auto report = standalone->getSettings().takeLoadReport();
        EXPECT_TRUE(report.contains("could not be saved then (MIDI channel 9)")) << report;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cSettings::getUnsavedFile().exists());
    cSettings settings;
    settings.setLocked(false);
    EXPECT_EQ(settings.load(), 0);
    EXPECT_EQ(settings.getMidiChannel(), 9);
    EXPECT_TRUE(settings.takeLoadReport().isEmpty());
}

namespace
{
constexpr uid_t kNobody = 65534;

// A program of the musician's: the test runs as root, the program as nobody.
void becomeNobody()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(120);
}

// Lets programs of nobody reach the Setting folder (each folder above it searchable) and make
// their files in it.
void openToNobody(const juce::File& settingFolder)
{
    for (auto folder = settingFolder.getParentDirectory(); folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
    {
        struct stat info {};
        if (::stat(folder.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXOTH) == 0)
            ::chmod(folder.getFullPathName().toRawUTF8(), (info.st_mode & 07777) | S_IXOTH);
    }
    for (const auto& entry : { settingFolder, settingFolder.getChildFile("settings.xml") })
        ASSERT_EQ(::chown(entry.getFullPathName().toRawUTF8(), kNobody, kNobody), 0) << entry.getFullPathName();
}

int channelAfter(int save)
{
    return 2 + save % 15;
}

// A change a program keeps until it is saved: one that found the lock held longer than a save
// waits (a loaded machine) is saved again, as the program would at its next change or close.
bool savedInTheEnd(cSettings& settings)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (settings.save() == 0)
            return true;
    return false;
}
}

// The musician's programs save their settings at once over a lock file none of them can open:
// root's, of mode 0600 (left by a run as root with the musician's home), or one of mode 000. It is
// set aside and a new one made, and no save undoes another: one program changes the channel again
// and again while three others switch the update check, and the file always holds the channel
// saved last (before each save its program finds its last channel still there).
TEST(cSettings, WritersNeverUndoEachOtherWhateverTheLockFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the programs as nobody, which only root can";
    struct Case
    {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = { { "root's lock file of mode 0600", 0, 0600 }, { "a lock file of mode 000", kNobody, 0 } };
    constexpr int kChannelSaves = 60;
    constexpr int kSwitchers = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        const auto file = settingsFile(sandbox);
        DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
        openToNobody(file.getParentDirectory());
        const auto lock = cSettings::getLockFile();
        ASSERT_TRUE(lock.create().wasOk());
        ASSERT_EQ(::chown(lock.getFullPathName().toRawUTF8(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(lock.getFullPathName().toRawUTF8(), c.mode), 0);

        testing::internal::CaptureStderr();
        // Its exit status: the changes it found undone (at most 100), 200 for a save that failed.
        const pid_t channelWriter = ::fork();
        if (channelWriter == 0)
        {
            becomeNobody();
            cSettings settings;
            settings.setLocked(false);
            settings.load();
            int lost = 0;
            for (int save = 0; save < kChannelSaves; ++save)
            {
                cSettings onDisk;
                onDisk.setLocked(false);
                onDisk.load();
                if (onDisk.getMidiChannel() != (save == 0 ? 1 : channelAfter(save - 1)))
                    ++lost;
                settings.setMidiChannel(channelAfter(save));
                if (!savedInTheEnd(settings))
                    ::_exit(200);
            }
            ::_exit(std::min(lost, 100));
        }
        std::vector<pid_t> switchers;
        for (int n = 0; n < kSwitchers; ++n)
        {
            switchers.push_back(::fork());
            if (switchers.back() == 0)
            {
                becomeNobody();
                cSettings settings;
                settings.setLocked(true);
                settings.load();
                for (int save = 0; save < kChannelSaves; ++save)
                {
                    settings.setUpdateCheck(!settings.getUpdateCheck());
                    if (!savedInTheEnd(settings))
                        ::_exit(200);
                }
                ::_exit(0);
            }
        }
        const int lost = exitStatus(channelWriter);
        std::vector<int> switched;
        for (const pid_t switcher : switchers)
            switched.push_back(exitStatus(switcher));
        const auto log = testing::internal::GetCapturedStderr();
        const auto lastLines = log.substr(log.size() - std::min<size_t>(log.size(), 2000));
        for (const int status : switched)
            EXPECT_EQ(status, 0) << "a switch of the update check was not saved: " << lastLines;
        EXPECT_EQ(lost, 0) << "channel changes undone by another program's save: " << lastLines;

        cSettings settings;
        settings.setLocked(false);
        EXPECT_EQ(settings.load(), 0);
        EXPECT_EQ(settings.getMidiChannel(), channelAfter(kChannelSaves - 1)) << readBytes(file);
        // The lock file that could not be used is kept whole beside the new one.
        struct stat aside {};
        EXPECT_EQ(::lstat((lock.getFullPathName() + ".aside").toRawUTF8(), &aside), 0) << "not set aside: " << lastLines;
        EXPECT_EQ(aside.st_uid, c.owner);
        EXPECT_EQ(aside.st_mode & 07777, c.mode);
        EXPECT_FALSE(lock.getSiblingFile(lock.getFileName() + ".aside-2").exists()) << "set aside more than once";
        struct stat made {};
        EXPECT_EQ(::lstat(lock.getFullPathName().toRawUTF8(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_uid, kNobody);
    }
}

namespace
{
// What a start of the standalone program would use: the file with the change kept beside it.
std::pair<int, bool> atNextStart()
{
    cSettings settings;
    settings.setLocked(false);
    settings.load();
    return { settings.getMidiChannel(), settings.getUpdateCheck() };
}
}

// While a third program holds the settings lock, the standalone program (its channel) and a
// plug-in instance (the update check) close at the same moment, round after round: each keeps
// its change beside the settings without replacing the other's, and once the lock is free the
// first save writes both. The kept file's lock path holds a folder: it is set aside once, as the
// settings lock's would be.
TEST(cSettings, ProgramsClosingWhileAnotherHoldsTheLockKeepEachOthersChanges)
{
    DataFolderSandbox sandbox;
    const auto file = settingsFile(sandbox);
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    const auto keptLock = file.getSiblingFile(".settings.unsaved.lock");
    ASSERT_TRUE(keptLock.createDirectory().wasOk());
    OtherProgramsLock other(cSettings::getLockFile());
    ASSERT_TRUE(other.held());
    std::pair<int, bool> expected;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char* name : { "go", "channel.ready", "updatecheck.ready" })
            sandbox.getRoot().getChildFile(name).deleteFile();
        expected = { 3 + round, round % 2 == 1 };
        testproc::SpawnedProcess standalone, plugin;
        ASSERT_TRUE(startWriter(sandbox, "channel=" + std::to_string(expected.first), standalone, true));
        ASSERT_TRUE(startWriter(sandbox, std::string("updatecheck=") + (expected.second ? "1" : "0"), plugin, true));
        letWritersGo(sandbox, { "channel", "updatecheck" });
        EXPECT_EQ(standalone.stop(0, std::chrono::seconds(60)), 0);
        EXPECT_EQ(plugin.stop(0, std::chrono::seconds(60)), 0);
        EXPECT_EQ(readBytes(file), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>")
            << "written while another program held the lock";
        EXPECT_EQ(atNextStart(), expected) << readBytes(cSettings::getUnsavedFile());
    }
    other.release();
    cSettings next;
    next.setLocked(false);
    testing::internal::CaptureStderr();
    next.load();
    EXPECT_EQ(next.save(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cSettings::getUnsavedFile().exists());
    const auto saved = cSettings::scan(readBytes(file));
    EXPECT_EQ(saved.channel, expected.first) << readBytes(file);
    EXPECT_EQ(saved.updateCheck, expected.second) << readBytes(file);
    EXPECT_TRUE(keptLock.existsAsFile());
    EXPECT_TRUE(keptLock.getSiblingFile(keptLock.getFileName() + ".aside").isDirectory());
}

// A program closing while another program holds the settings lock (and, in the second case, the
// kept file's lock too) waits for neither: its close takes about as long as one with the locks
// free, where it once waited out each lock in turn. The change it carried (and was still trying
// to save on its settings thread) is found at the next start, kept by the close itself or, past
// the kept file's lock, by the process's writer once that lock is free.
TEST(cSettings, ACloseWaitsForNoOtherProgramsLockAndLosesNoChange)
{
    // The close of a program that changed the channel to 9 and asked for a save, in seconds.
    const auto close = [](bool holdSettings, bool holdKept, DataFolderSandbox& sandbox) {
        DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
        cSettings settings;
        settings.setLocked(false);
        settings.load();
        settings.setMidiChannel(9);
        std::optional<OtherProgramsLock> settingsLock, keptLock;
        if (holdSettings)
            settingsLock.emplace(cSettings::getLockFile());
        if (holdKept)
            keptLock.emplace(cSettings::getUnsavedLockFile());
        EXPECT_TRUE(!settingsLock || settingsLock->held());
        EXPECT_TRUE(!keptLock || keptLock->held());
        // The settings thread is on its way (waiting for the lock when it is held).
        settings.saveLater();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(settings.saveBeforeClose(), holdSettings ? -1 : 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto free = [&close] {
        double fastest = 1e9;
        for (int round = 0; round < 3; ++round)
        {
            DataFolderSandbox sandbox;
            fastest = std::min(fastest, close(false, false, sandbox));
            EXPECT_EQ(atNextStart().first, 9);
        }
        return fastest;
    }();
    for (const bool holdKept : { false, true })
    {
        SCOPED_TRACE(holdKept ? "the kept file's lock held too" : "the settings lock held");
        double fastest = 1e9;
        for (int round = 0; round < 3; ++round)
        {
            DataFolderSandbox sandbox;
            testing::internal::CaptureStderr();
            fastest = std::min(fastest, close(true, holdKept, sandbox));
            // Both locks are free again once close returned: what the writer keeps, it keeps now.
            EXPECT_TRUE(cSettings::finishKeptWrites(60000));
            testing::internal::GetCapturedStderr();
            cSettings next;
            next.setLocked(false);
            next.load();
            EXPECT_EQ(next.getMidiChannel(), 9) << readBytes(cSettings::getUnsavedFile());
            EXPECT_TRUE(next.takeLoadReport().contains("could not be saved then (MIDI channel 9)"));
        }
        std::printf("Close with another program's lock held: %.4f s; with the locks free: %.4f s\n", fastest, free);
        // Waiting for either lock takes the whole wait: under half of it cannot have waited,
        // however a loaded machine stretches the fast close.
        EXPECT_LT(fastest, std::max(20 * free, cSettings::kLockWaitMs / 2000.0));
    }

    // Another program's merge holds the kept file's lock past a close's wait for it, then replaces
    // the file with what it keeps (the update check off): the writer waits its turn, so both stay.
    {
        DataFolderSandbox sandbox;
        DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
        cSettings settings;
        settings.setLocked(false);
        settings.load();
        settings.setMidiChannel(9);
        OtherProgramsLock settingsLock(cSettings::getLockFile());
        OtherProgramsLock keptLock(cSettings::getUnsavedLockFile());
        ASSERT_TRUE(settingsLock.held() && keptLock.held());
        testing::internal::CaptureStderr();
        EXPECT_EQ(settings.saveBeforeClose(), -1);
        // Past the writer's wait for the lock, or until it wrote without it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * cSettings::kLockWaitMs);
        while (!cSettings::getUnsavedFile().exists() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DataFolderSandbox::writeText(cSettings::getUnsavedFile(),
                                     "<settings version=\"1.0\"><updatecheck value=\"0\" over=\"1\"/></settings>");
        keptLock.release();
        settingsLock.release();
        EXPECT_TRUE(cSettings::finishKeptWrites(60000));
        testing::internal::GetCapturedStderr();
        cSettings next;
        next.setLocked(false);
        next.load();
        EXPECT_EQ(next.getMidiChannel(), 9) << readBytes(cSettings::getUnsavedFile());
        EXPECT_FALSE(next.getUpdateCheck()) << readBytes(cSettings::getUnsavedFile());
    }

    // A program that ends right after such a close: its end waits for the writer, which keeps
    // the change past the kept file's lock as any close would.
    DataFolderSandbox sandbox;
    DataFolderSandbox::writeText(settingsFile(sandbox), "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    {
        OtherProgramsLock settingsLock(cSettings::getLockFile());
        OtherProgramsLock keptLock(cSettings::getUnsavedLockFile());
        ASSERT_TRUE(settingsLock.held() && keptLock.held());
        testproc::SpawnedProcess program;
        ASSERT_TRUE(startWriter(sandbox, "channel=11", program, true));
        letWritersGo(sandbox, { "channel" });
        EXPECT_EQ(program.stop(0, std::chrono::seconds(60)), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(atNextStart().first, 11) << "the change was lost as the program ended";
    testing::internal::GetCapturedStderr();
}

// A change kept at close is written once, by the first program that saves, and never over a
// choice the musician made since: two programs started while the lock was held both use the
// kept channel 7; the musician then picks 5 in one of them, and the other's later save keeps 5
// (and shows it). A kept change older than a choice saved elsewhere before the next start is
// set aside and told.
TEST(cSettings, AKeptChangeIsWrittenOnceAndNeverOverANewerChoice)
{
    DataFolderSandbox sandbox;
    const auto file = settingsFile(sandbox);
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
    const auto closeWithChannel = [&sandbox](int channel) {
        for (const char* name : { "go", "channel.ready" })
            sandbox.getRoot().getChildFile(name).deleteFile();
        testproc::SpawnedProcess closer;
        ASSERT_TRUE(startWriter(sandbox, "channel=" + std::to_string(channel), closer, true));
        letWritersGo(sandbox, { "channel" });
        EXPECT_EQ(closer.stop(0, std::chrono::seconds(60)), 0);
        ASSERT_TRUE(cSettings::getUnsavedFile().existsAsFile());
    };
    testing::internal::CaptureStderr();
    {
        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        closeWithChannel(7);
        cSettings first, second;
        for (auto* program : { &first, &second })
        {
            program->setLocked(false);
            program->load();
            EXPECT_EQ(program->getMidiChannel(), 7);
            EXPECT_TRUE(program->takeLoadReport().contains("could not be saved then (MIDI channel 7)"));
        }
        other.release();
        ASSERT_EQ(first.save(), 0);
        EXPECT_FALSE(cSettings::getUnsavedFile().exists());
        first.setMidiChannel(5);
        ASSERT_EQ(first.save(), 0);
        ASSERT_EQ(second.save(), 0);
        EXPECT_EQ(cSettings::scan(readBytes(file)).channel, 5) << readBytes(file);
        EXPECT_EQ(second.getMidiChannel(), 5);
        EXPECT_FALSE(second.isChanged());
    }
    {
        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        closeWithChannel(9);
    }
    // Chosen elsewhere after that close (an older version's save, or one that found the kept
    // file's lock held), before any start.
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"11\"/><updatecheck value=\"1\"/></settings>");
    cSettings next;
    next.setLocked(false);
    next.load();
    EXPECT_EQ(next.getMidiChannel(), 11);
    const auto report = next.takeLoadReport();
    EXPECT_TRUE(report.contains("changed since")) << report;
    EXPECT_TRUE(report.contains("MIDI channel 9 (MIDI channel 11 now)")) << report;
    EXPECT_EQ(next.save(), 0);
    EXPECT_FALSE(cSettings::getUnsavedFile().exists());
    EXPECT_EQ(cSettings::scan(readBytes(file)).channel, 11);

    // Killed at any step, a closing program that adds to the kept file and a program whose save
    // merges it lose nothing kept: the next start still has channel 12.
    const auto killedAtStep = [](int step, bool locked, const std::function<void(cSettings&)>& act) {
        const pid_t child = ::fork();
        if (child == 0)
        {
            cSettings settings;
            settings.setLocked(locked);
            settings.load();
            killAtStep(step - 1);
            act(settings);
            ::_exit(0);
        }
        return exitStatus(child);
    };
    {
        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        closeWithChannel(12);
        for (int step = 1;; ++step)
        {
            SCOPED_TRACE("closing program killed at step " + std::to_string(step));
            const int status = killedAtStep(step, true, [](cSettings& settings) {
                settings.setUpdateCheck(false);
                settings.saveBeforeClose();
            });
            EXPECT_EQ(atNextStart().first, 12);
            if (status != -SIGKILL)
                break;
        }
        EXPECT_FALSE(atNextStart().second);
    }
    for (int step = 1;; ++step)
    {
        SCOPED_TRACE("merging save killed at step " + std::to_string(step));
        const int status = killedAtStep(step, false, [](cSettings& settings) { settings.save(); });
        EXPECT_EQ(atNextStart(), std::make_pair(12, false));
        if (status != -SIGKILL)
            break;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cSettings::getUnsavedFile().exists());
    const auto merged = cSettings::scan(readBytes(file));
    EXPECT_EQ(merged.channel, 12);
    EXPECT_EQ(merged.updateCheck, false);
}

namespace
{
// A program of the musician's that closes with one change while another holds the settings lock:
// the standalone program (its channel) or a plug-in instance (the update check), as root or as
// nobody. Its exit status: 0 when the change was kept beside the settings, 1 when it was lost.
int closeKeeping(bool standalone, int value, bool asNobody = false)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (asNobody)
            becomeNobody();
        cSettings settings;
        settings.setLocked(!standalone);
        settings.load();
        if (standalone)
            settings.setMidiChannel(value);
        else
            settings.setUpdateCheck(value != 0);
        const bool kept = settings.saveBeforeClose() == -1 && cSettings::getUnsavedFile().existsAsFile();
        ::_exit(kept ? 0 : 1);
    }
    return exitStatus(child);
}
}

// Something at the kept file's path that no program can keep a change in (a folder, a file too
// large, root's file of mode 0600 met by the musician's programs, a link to nothing) is moved
// aside whole by the first program that closes with a change while another holds the settings
// lock, and only once: that program and the next keep their changes, the next start uses both,
// and no start tells a blocker as a damaged kept change.
TEST(cSettings, WhatBlocksTheKeptFileIsMovedAsideOnceAndChangesAreKept)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File& kept)> make;
        bool asNobody;
    };
    const Case cases[] = {
        { "folder", [](const juce::File& kept) { DataFolderSandbox::writeText(kept.getChildFile("inside"), "mine"); }, false },
        { "file too large",
          [](const juce::File& kept) {
              DataFolderSandbox::writeText(kept, "x");
              ASSERT_EQ(::truncate(kept.getFullPathName().toRawUTF8(), cUserXml::kMaxFileSize + 1), 0);
          },
          false },
        { "root's file of mode 0600",
          [](const juce::File& kept) {
              DataFolderSandbox::writeText(kept, "<settings version=\"1.0\"><channel value=\"3\" over=\"1\"/></settings>");
              ASSERT_EQ(::chmod(kept.getFullPathName().toRawUTF8(), 0600), 0);
          },
          true },
        { "link to nothing", [](const juce::File& kept) { kept.getSiblingFile("gone").createSymbolicLink(kept, true); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.asNobody && ::geteuid() != 0)
        {
            std::printf("%s not tried: the programs run as nobody, which only root can\n", c.what);
            continue;
        }
        DataFolderSandbox sandbox;
        const auto file = settingsFile(sandbox);
        DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
        if (c.asNobody)
            openToNobody(file.getParentDirectory());
        const auto kept = cSettings::getUnsavedFile();
        c.make(kept);
        const auto aside = kept.getSiblingFile("settings.xml.unsaved.aside");
        testing::internal::CaptureStderr();

        // A start finds nothing kept, so it has nothing to tell or save.
        const pid_t start = ::fork();
        if (start == 0)
        {
            if (c.asNobody)
                becomeNobody();
            cSettings settings;
            settings.setLocked(false);
            settings.load();
            ::_exit(settings.takeLoadReport().isEmpty() && !settings.isChanged() ? 0 : 1);
        }
        EXPECT_EQ(exitStatus(start), 0) << "a start told the blocker as a kept change";

        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        EXPECT_EQ(closeKeeping(true, 5, c.asNobody), 0) << "the standalone program's change was lost";
        EXPECT_EQ(closeKeeping(false, 0, c.asNobody), 0) << "the plug-in instance's change was lost";
        other.release();
        const auto log = testing::internal::GetCapturedStderr();

        struct stat info {};
        ASSERT_EQ(::lstat(aside.getFullPathName().toRawUTF8(), &info), 0) << "not moved aside: " << log;
        EXPECT_FALSE(kept.getSiblingFile(aside.getFileName() + "-2").exists() || kept.getSiblingFile(aside.getFileName() + "-2").isSymbolicLink())
            << "moved aside more than once";
        const juce::String what(c.what);
        if (what == "folder")
        {
            EXPECT_EQ(aside.getChildFile("inside").loadFileAsString(), "mine");
        }
        if (what == "file too large")
        {
            EXPECT_EQ(info.st_size, cUserXml::kMaxFileSize + 1);
        }
        if (what == "root's file of mode 0600")
        {
            EXPECT_TRUE(info.st_uid == 0 && (info.st_mode & 07777) == 0600);
        }
        if (what == "link to nothing")
        {
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }

        cSettings next;
        next.setLocked(false);
        testing::internal::CaptureStderr();
        next.load();
        const auto report = next.takeLoadReport();
        EXPECT_TRUE(report.contains("could not be saved then (MIDI channel 5, update check off)")) << report;
        EXPECT_FALSE(report.contains("cannot be read")) << report;
        EXPECT_EQ(next.save(), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(kept.exists() || kept.isSymbolicLink());
        const auto saved = cSettings::scan(readBytes(file));
        EXPECT_EQ(saved.channel, 5) << readBytes(file);
        EXPECT_EQ(saved.updateCheck, false) << readBytes(file);
    }
}

// A program whose save of a change waits for another program's lock meets a change of the same
// setting another program kept at close meanwhile: the later choice stands, whichever program
// saves or closes next. Kept while the save waited, the other's is saved and shown here too (the
// standalone program's channel, a plug-in instance's update check), also when this program closes
// as well before the lock is free; kept before this program's change, this one's stands.
TEST(cSettings, AChangeKeptWhileASaveWaitsIsTheLaterChoice)
{
    struct Case
    {
        const char* what;
        bool standalone; // the setting: the channel, else the update check
        bool keptFirst;  // kept before this program's change, not while its save waits
        bool closeToo;   // this program closes too while the lock is held
        int own, other, expected;
    };
    const Case cases[] = {
        { "channel kept while the save waits", true, false, false, 4, 9, 9 },
        { "update check kept while the save waits", false, false, false, 0, 1, 1 },
        { "channel kept while the save waits, then this program closes", true, false, true, 4, 9, 9 },
        { "channel kept before this program's change", true, true, false, 4, 9, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        const auto file = settingsFile(sandbox);
        DataFolderSandbox::writeText(file, juce::String("<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"")
                                               + (c.standalone ? "1" : "0") + "\"/></settings>");
        testing::internal::CaptureStderr();
        auto other = std::make_unique<OtherProgramsLock>(cSettings::getLockFile());
        ASSERT_TRUE(other->held());
        const auto value = [&c](cSettings& settings) {
            return c.standalone ? settings.getMidiChannel() : (settings.getUpdateCheck() ? 1 : 0);
        };
        // The other program, started afresh (this one runs a saving thread), loads at once and
        // closes with its change when told.
        const std::string name = c.standalone ? "channel" : "updatecheck";
        testproc::SpawnedProcess closer;
        ASSERT_TRUE(startWriter(sandbox, name + "=" + std::to_string(c.other), closer, true));
        const auto ready = sandbox.getRoot().getChildFile(name + ".ready");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!ready.exists() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ready.exists());
        const auto otherCloses = [&sandbox, &closer] {
            sandbox.getRoot().getChildFile("go").create();
            EXPECT_EQ(closer.stop(0, std::chrono::seconds(60)), 0);
            ASSERT_TRUE(cSettings::getUnsavedFile().existsAsFile());
        };
        // It switches the check on from off; this program, started after a save switched it on,
        // switches it off.
        if (!c.standalone)
            DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"1\"/><updatecheck value=\"1\"/></settings>");
        if (c.keptFirst)
            otherCloses();
        cSettings program;
        program.setLocked(!c.standalone);
        program.load();
        if (c.standalone)
            program.setMidiChannel(c.own);
        else
            program.setUpdateCheck(c.own != 0);
        program.saveLater();
        if (!c.keptFirst)
        {
            // Its save has met the lock (and saves again while the lock is held).
            while (program.getSaveError().isEmpty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(program.getSaveError(), "another program holds its lock");
            otherCloses();
        }
        if (c.closeToo)
        {
            program.saveBeforeClose();
            other.reset();
            EXPECT_EQ(c.standalone ? atNextStart().first : (atNextStart().second ? 1 : 0), c.expected)
                << readBytes(cSettings::getUnsavedFile());
            cSettings next;
            next.setLocked(false);
            next.load();
            EXPECT_EQ(next.save(), 0);
        }
        else
        {
            other.reset();
            // The waiting save writes once the lock is free, or gave up and saves again now.
            program.finishSaves();
            if (program.isChanged())
            {
                EXPECT_EQ(program.save(), 0) << program.getSaveError();
            }
            EXPECT_EQ(value(program), c.expected);
            EXPECT_FALSE(program.isChanged());
        }
        const auto log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(cSettings::getUnsavedFile().exists()) << readBytes(cSettings::getUnsavedFile());
        const auto saved = cSettings::scan(readBytes(file));
        EXPECT_EQ(c.standalone ? saved.channel : std::optional<int>(saved.updateCheck ? *saved.updateCheck : -1), c.expected)
            << readBytes(file) << log;
    }
}
