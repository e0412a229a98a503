// A preset library larger than the bound it is ever written with: a program of its own, for its
// large fixture (about 260 MB, written here a record at a time) runs beside the other tests.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetDatabase.h"
#include "support/AlertCollectingDatabase.h"
#include "support/DataFolderSandbox.h"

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
