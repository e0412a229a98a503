// A preset library larger than the bound it is ever written with: a program of its own, for its
// large fixture (about 260 MB, written here a record at a time) runs beside the other tests.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetDatabase.h"
#include "KillAtStep.h"
#include "support/AlertCollectingDatabase.h"
#include "support/DataFolderSandbox.h"

namespace
{
// While set, this program's hard links are refused as a file system without them refuses them.
std::atomic<bool> refuseLinks { false };
std::atomic<int> linksRefused { 0 };
}

extern "C" int link(const char* from, const char* to) noexcept
{
    if (refuseLinks.load())
    {
        ++linksRefused;
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace
{
using TestDatabase = AlertCollectingDatabase;

constexpr int kRecords = 260;
constexpr int kNotesBytes = 1024 * 1024;

juce::String nameOf(int i)
{
    return "Song " + juce::String(i);
}

// The library as the musician filled it: kRecords presets of a megabyte of notes each, with their
// preset files, written record by record in the library's compact form.
void writeLargeLibrary(const juce::File& folder)
{
    folder.createDirectory();
    juce::FileOutputStream out(folder.getChildFile(PresetDatabase::databaseFileName));
    ASSERT_TRUE(out.openedOk());
    out.setPosition(0);
    out.truncate();
    const std::string notes(kNotesBytes, 'n');
    out << "{\"presets\":[";
    for (int i = 0; i < kRecords; ++i)
    {
        out << (i > 0 ? "," : "") << "{\"author\":\"me\",\"description\":\"";
        out.write(notes.data(), notes.size());
        out << "\",\"favorite\":true,\"filename\":\"" << nameOf(i) << ".kqb\",\"name\":\"" << nameOf(i)
            << "\",\"tags\":\"live, set\"}";
        juce::XmlElement tree(Parameters::treeId);
        tree.setAttribute("soundId", i % 20);
        ASSERT_TRUE(tree.writeTo(folder.getChildFile(nameOf(i) + ".kqb")));
    }
    out << "]}";
    out.flush();
    ASSERT_TRUE(out.getStatus().wasOk());
}

int countListed(const PresetDatabase& db)
{
    int listed = 0;
    for (int i = 0; i < kRecords; ++i)
        listed += db.findUserPresetNamed(nameOf(i)) >= 0 ? 1 : 0;
    return listed;
}
}

// Past the bound, the library is set aside whole once, told with where it is and what was left
// out of the new one, and every preset stays listed; saves go on, the next start reads the new
// library without a word, and instances of one process share its records' memory.
TEST(PresetLibrarySize, ALibraryPastTheBoundIsSetAsideOnceAndSavesGoOn)
{
    DataFolderSandbox sandbox;
    const auto userFolder = sandbox.getUserRoot().getChildFile("Preset");
    writeLargeLibrary(userFolder);
    const auto database = userFolder.getChildFile(PresetDatabase::databaseFileName);
    const auto size = database.getSize();
    ASSERT_GT(size, PresetDatabase::maxDatabaseSize);

    testing::internal::CaptureStderr();
    {
        TestDatabase first;
        EXPECT_TRUE(first.isLoading()) << "the library was read before the instance answered";
        first.waitUntilLoaded();
        EXPECT_EQ(countListed(first), kRecords);
        const auto kept = userFolder.getChildFile("presets.kqdb.kept");
        EXPECT_EQ(kept.getSize(), size) << "the library as it was is kept whole";
        EXPECT_LE(database.getSize(), PresetDatabase::setAsideDatabaseSize + 64 * 1024);
        const auto report = first.takeLoadReport();
        EXPECT_TRUE(report.contains(kept.getFullPathName())) << report;
        EXPECT_TRUE(report.contains("the notes of")) << report;
        EXPECT_TRUE(report.contains("To get back what is only in the file kept")) << report;
        EXPECT_TRUE(report.contains("listed by their file names")) << report;
        // The first records keep their notes; those within the bound that did not fit keep the
        // rest of their record.
        const auto& whole = first.entries.getReference(first.findUserPresetNamed(nameOf(0)));
        EXPECT_EQ(whole.description.length(), kNotesBytes);
        const auto& trimmed = first.entries.getReference(first.findUserPresetNamed(nameOf(230)));
        EXPECT_TRUE(trimmed.description.isEmpty());
        EXPECT_EQ(trimmed.author, "me");
        EXPECT_TRUE(trimmed.favorite);

        PresetEntry record;
        record.name = record.filename = "Saved after";
        EXPECT_FALSE(first.addPreset(record, juce::XmlElement(Parameters::treeId))) << first.errors.joinIntoString("|");
    }

    TestDatabase second;
    second.waitUntilLoaded();
    TestDatabase third;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.takeLoadReport(), "") << "told once";
    EXPECT_EQ(countListed(second), kRecords);
    EXPECT_GE(second.findUserPresetNamed("Saved after"), 0);
    EXPECT_EQ(third.getNumEntries(), second.getNumEntries());
    // One copy of the notes for both instances.
    const auto& a = second.entries.getReference(second.findUserPresetNamed(nameOf(0)));
    const auto& b = third.entries.getReference(third.findUserPresetNamed(nameOf(0)));
    EXPECT_EQ(a.description.getCharPointer().getAddress(), b.description.getCharPointer().getAddress());
}

namespace
{
constexpr int kFilled = 6;

juce::String notesOf(int i)
{
    return "Notes of song " + juce::String(i);
}

// kFilled presets as the musician filled them in (notes, tags, favourite, id), then the rest of
// a file past the bound that holds nothing (sparse: no disk is written for it).
void writeOversizedLibrary(const juce::File& folder)
{
    folder.createDirectory();
    const auto database = folder.getChildFile(PresetDatabase::databaseFileName);
    juce::String text = "{\"presets\":[";
    for (int i = 0; i < kFilled; ++i)
    {
        text << (i > 0 ? "," : "") << "{\"description\":\"" << notesOf(i) << "\",\"favorite\":true,\"filename\":\""
             << nameOf(i) << ".kqb\",\"id\":\"30d55e06-95e3-4f1a-8b7c-0000000000" << (10 + i) << "\",\"name\":\""
             << nameOf(i) << "\",\"tags\":\"live, set\"}";
        juce::XmlElement tree(Parameters::treeId);
        ASSERT_TRUE(tree.writeTo(folder.getChildFile(nameOf(i) + ".kqb")));
    }
    ASSERT_TRUE(database.replaceWithText(text));
    ASSERT_EQ(::truncate(database.getFullPathName().toRawUTF8(), PresetDatabase::maxDatabaseSize + 1), 0);
}

// Whether every filled-in preset is listed with all it was given; why not, else.
juce::String missingFrom(const PresetDatabase& db)
{
    juce::StringArray missing;
    for (int i = 0; i < kFilled; ++i)
    {
        const int index = db.findUserPresetNamed(nameOf(i));
        const auto entry = db.getEntry(index);
        if (index < 0 || entry.description != notesOf(i) || !entry.favorite
            || entry.tags != juce::StringArray { "live", "set" })
            missing.add(nameOf(i) + (index < 0 ? " unlisted" : " \"" + entry.description + "\""));
    }
    return missing.joinIntoString(", ");
}

juce::StringArray keptFiles(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.kept*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}
}

// A program killed at every step of its first start on a library past the bound, on a file
// system with hard links and on one without (where the library is moved aside before the new
// one takes its place), and one of an earlier version killed with the library moved aside and
// nothing in its place: the next start lists every preset with its name, notes, tags and
// favourite, keeps the library as it was once, and tells where.
TEST(PresetLibrarySize, AKillWhileTheLibraryIsSetAsideLosesNothing)
{
    DataFolderSandbox sandbox;
    const auto userFolder = sandbox.getUserRoot().getChildFile("Preset");
    const auto reset = [&userFolder] {
        userFolder.deleteRecursively();
        writeOversizedLibrary(userFolder);
    };
    const auto start = [] {
        auto db = std::make_unique<TestDatabase>();
        db->waitUntilLoaded();
        return db;
    };

    testing::internal::CaptureStderr();
    for (const bool links : { true, false })
    {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        reset();
        int steps = 0;
        cUserFile::stepHook() = [&steps](const char*) { ++steps; };
        refuseLinks = !links;
        start();
        refuseLinks = false;
        cUserFile::stepHook() = nullptr;
        ASSERT_GE(steps, 3);
        ASSERT_EQ(linksRefused.load() > 0, !links) << "the library was not set aside as the file system allows";

        // -1: an earlier version moved the library aside and was killed before it wrote the new one.
        for (int stop = links ? -1 : 0; stop < steps; ++stop)
        {
            SCOPED_TRACE("killed at step " + std::to_string(stop));
            reset();
            if (stop < 0)
                ASSERT_TRUE(userFolder.getChildFile("presets.kqdb").moveFileTo(userFolder.getChildFile("presets.kqdb.kept")));
            else
            {
                const pid_t child = ::fork();
                if (child == 0)
                {
                    refuseLinks = !links;
                    killAtStep(stop);
                    start();
                    ::_exit(0);
                }
                int status = -1;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status));
            }
            auto next = start();
            EXPECT_EQ(missingFrom(*next), "");
            EXPECT_EQ(keptFiles(userFolder).joinIntoString(","), "presets.kqdb.kept");
            const auto kept = userFolder.getChildFile("presets.kqdb.kept");
            EXPECT_EQ(kept.getSize(), PresetDatabase::maxDatabaseSize + 1);
            EXPECT_LT(userFolder.getChildFile("presets.kqdb").getSize(), 64 * 1024);
            const auto report = next->takeLoadReport();
            EXPECT_TRUE(report.contains(kept.getFullPathName())) << report;
            next.reset();
            EXPECT_EQ(missingFrom(*start()), "");
        }
    }
    testing::internal::GetCapturedStderr();
}

// A library set aside by a program that stopped before anyone saw its report (a host that closed
// the plug-in without opening its window, a kill): the next start that shows its report tells
// where it is kept and how to get its records back, and no start after that tells it again.
TEST(PresetLibrarySize, ALibraryKeptAsideIsToldOnceEvenWhenItsStartWasNotSeen)
{
    DataFolderSandbox sandbox;
    const auto userFolder = sandbox.getUserRoot().getChildFile("Preset");
    writeOversizedLibrary(userFolder);
    const auto kept = userFolder.getChildFile("presets.kqdb.kept");

    testing::internal::CaptureStderr();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Sets the library aside and ends with its report untaken.
        TestDatabase db;
        db.waitUntilLoaded();
        ::_exit(kept.existsAsFile() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto reportOfAStart = [](bool taken) {
        TestDatabase db;
        db.waitUntilLoaded();
        EXPECT_EQ(missingFrom(db), "");
        return taken ? db.takeLoadReport() : juce::String();
    };
    // A plug-in that is closed again before its window opens has told nobody either.
    reportOfAStart(false);
    const auto report = reportOfAStart(true);
    EXPECT_TRUE(report.contains(kept.getFullPathName())) << report;
    EXPECT_TRUE(report.contains("copy them from there into the presets")) << report;
    EXPECT_EQ(reportOfAStart(true), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(keptFiles(userFolder).joinIntoString(","), "presets.kqdb.kept");
}

// An instance closed while its first start writes the library that takes the place of one past
// the bound: the write is given up, nothing is set aside and no temporary file stays, so the
// next start finds the library as it was and sets it aside whole with every preset listed.
TEST(PresetLibrarySize, AStartClosedWhileItWritesTheNewLibraryLeavesTheOldOneAsItWas)
{
    DataFolderSandbox sandbox;
    const auto userFolder = sandbox.getUserRoot().getChildFile("Preset");
    writeOversizedLibrary(userFolder);
    const auto library = userFolder.getChildFile("presets.kqdb");
    const auto folderNow = [&userFolder] {
        juce::StringArray files;
        for (const auto& file : userFolder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (file.getFileName() != PresetDatabase::lockFileName)
                files.add(file.getFileName() + " " + juce::String(file.getSize()));
        files.sort(false);
        return files.joinIntoString(", ");
    };
    const auto before = folderNow();
    const auto identity = cUserFile::identify(library);

    testing::internal::CaptureStderr();
    {
        // Closed from the library's own thread as its first temporary file is made: the moment
        // a destroy that the load is past reading meets.
        std::atomic<PresetDatabase*> instance { nullptr };
        std::atomic<bool> closed { false };
        cUserFile::stepHook() = [&instance, &closed](const char* step) {
            if (closed.load() || juce::String(step) != "temporary file created")
                return;
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (instance.load() == nullptr && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            closed = true;
            instance.load()->stopForProcessEnd();
        };
        TestDatabase db;
        instance = &db;
        db.waitUntilLoaded();
        cUserFile::stepHook() = nullptr;
        ASSERT_TRUE(closed.load()) << "no library was written";
    }
    EXPECT_EQ(folderNow(), before);
    EXPECT_TRUE(cUserFile::identify(library) == identity) << "the library was replaced";

    TestDatabase next;
    next.waitUntilLoaded();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(missingFrom(next), "");
    EXPECT_EQ(keptFiles(userFolder).joinIntoString(","), "presets.kqdb.kept");
}
