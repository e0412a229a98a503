#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/PresetRequestOrder.h"
#include "support/AlertCollectingDatabase.h"
#include "support/DataFolderSandbox.h"
#include "support/Deadline.h"

// The small files the preset library keeps beside it to remember what it told or did: whatever
// odd thing stands at one of their names, no file elsewhere is written, no start waits on it, and
// what they remember is told once (or at every start while it cannot be noted), never not at all.
namespace
{
using TestDatabase = AlertCollectingDatabase;

enum class Odd
{
    linkOut,     // a symbolic link to a file of the musician's elsewhere
    danglingOut, // a symbolic link to a name elsewhere that holds nothing yet
    folder,
    fifo,
    readOnly // the preset folder mounted read-only
};

const char* nameOf(Odd odd)
{
    switch (odd)
    {
        case Odd::linkOut: return "a link to a file elsewhere";
        case Odd::danglingOut: return "a dangling link";
        case Odd::folder: return "a folder";
        case Odd::fifo: return "a FIFO";
        case Odd::readOnly: return "a read-only folder";
    }
    return "";
}

// One of the library's own small files: what to leave in the folder for it to have something to
// remember, the name it keeps that in, and what one start of the library tells of it.
struct Kind
{
    const char* what;
    std::function<void(const juce::File& folder)> leave;
    juce::String marker;
    // One start: whether it told what was left (or, for a file that tells nothing, whether the
    // change the start makes was made).
    std::function<bool(const juce::File& folder)> startTells;
    // Whether it is told once and then noted as told; otherwise only written at each change.
    bool toldOnce;
};

// What a start tells: its report, taken as an editor's window shows it and the musician answers
// it, and its alerts. (Its log is left out.)
juce::String startAndTakeReport()
{
    testing::internal::CaptureStderr();
    juce::String told;
    {
        TestDatabase db;
        db.waitUntilLoaded();
        told << db.takeLoadReport() << "|" << db.errors.joinIntoString("|");
    }
    testing::internal::GetCapturedStderr();
    return told;
}

void writeText(const juce::File& file, const juce::String& text)
{
    DataFolderSandbox::writeText(file, text);
}

void writeLibrary(const juce::File& folder)
{
    writeText(folder.getChildFile("presets.kqdb"), R"({"presets":[{"name":"Warm","filename":"Warm.kqb"}]})");
    juce::XmlElement tree(Parameters::treeId);
    ASSERT_TRUE(tree.writeTo(folder.getChildFile("Warm.kqb")));
}

bool mountReadOnly(const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    if (::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
        return true;
    ::umount2(path.c_str(), MNT_DETACH);
    return false;
}
}

TEST(PresetMarkers, OddFilesAtTheLibrarysOwnNamesLoseNothingAndKeepEachThingToldOnce)
{
    DataFolderSandbox sandbox;
    const auto folder = sandbox.getUserRoot().getChildFile("Preset");
    const auto elsewhere = sandbox.getRoot().getChildFile("Elsewhere");
    const auto outside = elsewhere.getChildFile("my notes.txt");
    // A JSON object a line long: what more than one of the library's files could take for its own
    // (the journal for a change of its library to finish).
    const juce::String outsideText = R"({"operation":"delete","record":{"name":"Warm","filename":"Warm.kqb","type":1}})" "\n";

    const Kind kinds[] = {
        { "a library kept aside, and the note that it was told",
          [](const juce::File& f) {
              writeLibrary(f);
              writeText(f.getChildFile("presets.kqdb.kept"), R"({"presets":[{"name":"Old","filename":"Old.kqb"}]})");
          },
          ".presets.kqdb.kept.told",
          [](const juce::File& f) { return startAndTakeReport().contains(f.getChildFile("presets.kqdb.kept").getFullPathName()); },
          true },
        { "a save a closing program left that cannot be made yet, and its told name",
          [](const juce::File& f) {
              writeLibrary(f);
              // What the preset's file became meanwhile, and no save can write to.
              const auto preset = f.getChildFile("Warm.kqb");
              ASSERT_TRUE(preset.deleteFile());
              ASSERT_EQ(::mkfifo(preset.getFullPathName().toRawUTF8(), 0600), 0);
              juce::XmlElement tree(Parameters::treeId);
              auto* root = new juce::DynamicObject();
              root->setProperty("operation", "overwrite");
              auto* record = new juce::DynamicObject();
              record->setProperty("name", "Warm");
              record->setProperty("filename", "Warm.kqb");
              root->setProperty("record", juce::var(record));
              root->setProperty("number", 1);
              root->setProperty("time", 1);
              root->setProperty("preset", tree.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
              writeText(f.getChildFile(".q7r-pending-00000000000000ab.json"), juce::JSON::toString(juce::var(root), true));
              // The lock file is there already: a read-only folder still lets a program take it.
              f.getChildFile(PresetDatabase::lockFileName).create();
          },
          ".q7r-pending-00000000000000ab.told.json",
          [](const juce::File&) { return startAndTakeReport().contains("\"Warm\", saved as a program closed"); },
          true },
        { "the record of each preset's last change",
          [](const juce::File& f) { writeLibrary(f); },
          PresetRequestOrder::changesFileName,
          [](const juce::File&) {
              testing::internal::CaptureStderr();
              bool made = false;
              {
                  TestDatabase db;
                  db.waitUntilLoaded();
                  PresetEntry record;
                  record.name = record.filename = "New";
                  juce::XmlElement tree(Parameters::treeId);
                  db.addPreset(record, tree);
                  made = db.findUserPresetNamed("New") >= 0;
              }
              testing::internal::GetCapturedStderr();
              return made;
          },
          false },
        { "the record of a change under way",
          [](const juce::File& f) { writeLibrary(f); },
          PresetDatabase::journalFileName,
          [](const juce::File& f) {
              testing::internal::CaptureStderr();
              bool kept = false;
              {
                  TestDatabase db;
                  db.waitUntilLoaded();
                  kept = db.findUserPresetNamed("Warm") >= 0 && f.getChildFile("Warm.kqb").existsAsFile();
              }
              testing::internal::GetCapturedStderr();
              return kept;
          },
          false },
    };
    const Odd odds[] = { Odd::linkOut, Odd::danglingOut, Odd::folder, Odd::fifo, Odd::readOnly };

    for (const auto& kind : kinds)
        for (const auto odd : odds)
        {
            SCOPED_TRACE(juce::String(kind.what) + ", " + nameOf(odd));
            if (!kind.toldOnce && odd == Odd::readOnly)
                continue; // nothing to remember where nothing can change
            folder.deleteRecursively();
            elsewhere.deleteRecursively();
            elsewhere.createDirectory();
            kind.leave(folder);
            const auto marker = folder.getChildFile(kind.marker);
            const auto markerPath = marker.getFullPathName().toStdString();
            if (odd == Odd::linkOut)
            {
                writeText(outside, outsideText);
                ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), markerPath.c_str()), 0);
            }
            else if (odd == Odd::danglingOut)
            {
                ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), markerPath.c_str()), 0);
            }
            else if (odd == Odd::folder)
            {
                ASSERT_TRUE(marker.getChildFile("inside").create());
            }
            else if (odd == Odd::fifo)
            {
                ASSERT_EQ(::mkfifo(markerPath.c_str(), 0600), 0);
            }
            bool mounted = false;
            if (odd == Odd::readOnly)
            {
                mounted = mountReadOnly(folder);
                if (!mounted)
                {
                    std::printf("skipped: no read-only mount here (%s)\n", std::strerror(errno));
                    continue;
                }
            }

            bool first = false, second = false, third = false;
            {
                // A FIFO opened to be read or written would hold a start here for good.
                const testsupport::Deadline deadline("a start with " + std::string(nameOf(odd)) + " at " + kind.marker.toStdString(),
                                                     std::chrono::seconds(120));
                first = kind.startTells(folder);
                second = kind.startTells(folder);
                third = kind.startTells(folder);
            }
            if (mounted)
                ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);

            if (odd == Odd::linkOut)
            {
                EXPECT_EQ(outside.loadFileAsString(), outsideText) << "the file a link led to was written";
            }
            else
            {
                EXPECT_FALSE(outside.exists() || outside.isSymbolicLink()) << "a file was made where a link led";
            }
            if (!kind.toldOnce)
            {
                EXPECT_TRUE(first && second && third) << "the change was not made";
                continue;
            }
            EXPECT_TRUE(first) << "not told";
            if (odd == Odd::folder)
            {
                EXPECT_TRUE(marker.getSiblingFile(kind.marker + ".aside").getChildFile("inside").existsAsFile())
                    << "the folder was not kept whole aside";
            }
            // Told until the musician has seen it; where that cannot be noted, at every start.
            EXPECT_EQ(second, odd == Odd::readOnly) << "told again though noted, or never again though unnoted";
            EXPECT_EQ(third, odd == Odd::readOnly);
        }
}
