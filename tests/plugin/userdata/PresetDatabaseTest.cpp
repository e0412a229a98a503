#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/PresetRequestOrder.h"
#include "KillAtStep.h"
#include "support/AlertCollectingDatabase.h"
#include "support/Deadline.h"
#include "support/DataFolderSandbox.h"
#include "support/HostileXml.h"
#include "support/LibraryHolder.h"
#include "support/SpawnedProcess.h"

namespace
{
// This thread is the message thread while it lives.
struct MessageThreadHere
{
    MessageThreadHere() { juce::MessageManager::getInstance(); }
    ~MessageThreadHere() { juce::MessageManager::deleteInstance(); }
    MessageThreadHere(const MessageThreadHere&) = delete;
    MessageThreadHere& operator=(const MessageThreadHere&) = delete;
};

using TestDatabase = AlertCollectingDatabase;

class PresetDatabaseTest : public ::testing::Test
{
protected:
    DataFolderSandbox sandbox;
    juce::File factoryFolder = sandbox.getFactoryRoot().getChildFile("Preset");
    juce::File userFolder = sandbox.getUserRoot().getChildFile("Preset");

    void writeFactory(const juce::String& json)
    {
        DataFolderSandbox::writeText(factoryFolder.getChildFile("presets.kqdb"), json);
    }
    void writeUser(const juce::String& json)
    {
        DataFolderSandbox::writeText(userFolder.getChildFile("presets.kqdb"), json);
    }
    static juce::File writePresetFile(const juce::File& file, int soundId)
    {
        juce::XmlElement tree(Parameters::treeId);
        tree.setAttribute("soundId", soundId);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(tree.writeTo(file));
        return file;
    }
    // A new record as the save popup makes it: the file name follows the name.
    static PresetEntry newRecord(const juce::String& name)
    {
        PresetEntry record;
        record.name = name;
        record.filename = name;
        return record;
    }
    static std::unique_ptr<juce::XmlElement> makeTree(int soundId)
    {
        auto tree = std::make_unique<juce::XmlElement>(Parameters::treeId);
        tree->setAttribute("soundId", soundId);
        return tree;
    }
    juce::var readUserJson() const
    {
        return juce::JSON::parse(userFolder.getChildFile("presets.kqdb").loadFileAsString());
    }
    int userRecordCount() const
    {
        auto presets = readUserJson().getProperty("presets", {});
        return presets.isArray() ? presets.size() : -1;
    }

    // One factory preset "Grand Piano" and one user preset "Warm" with their files.
    void writeStandardLibrary()
    {
        writeFactory(R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","type":1}]})");
        writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb","tags":"a,, b","favorite":true,
                     "img":3,"color":7,"id":"00112233-4455-6677-8899-aabbccddeeff","mood":{"x":[1,2]}}]})");
        writePresetFile(factoryFolder.getChildFile("Grand.kqb"), 1);
        writePresetFile(userFolder.getChildFile("Warm.kqb"), 2);
    }
};

TEST_F(PresetDatabaseTest, LoadsFactoryThenUserRecords)
{
    writeStandardLibrary();
    writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb","tags":"a,, b","favorite":true,"img":3,
                 "color":7,"id":"00112233-4455-6677-8899-aabbccddeeff"},
                 {"name":"No File"}, 17]})");
    TestDatabase db;

    ASSERT_EQ(db.entries.size(), 4);
    const auto& grand = db.entries.getReference(0);
    EXPECT_EQ(grand.name, "Grand Piano");
    EXPECT_EQ(grand.type, PresetEntry::factory) << "the file decides the type, not the record";
    const auto& warm = db.entries.getReference(1);
    EXPECT_EQ(warm.type, PresetEntry::user);
    EXPECT_EQ(warm.tags, juce::StringArray({ "a", "", "b" }));
    EXPECT_TRUE(warm.favorite);
    EXPECT_EQ(warm.img, 3);
    EXPECT_EQ(warm.color, 7);
    EXPECT_EQ(warm.id.toString(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(db.entries.getReference(2).filename, "default");
    EXPECT_EQ(db.entries.getReference(3).filename, "default") << "a non-object element still becomes a record";
    EXPECT_FALSE(db.entries.getReference(3).id.isNull());
    EXPECT_EQ(db.currentPreset, grand);
    EXPECT_EQ(db.getNumEntries(), 4);
    EXPECT_EQ(db.getEntryName(1), "Warm");
    EXPECT_EQ(db.getEntryName(9), "");
}

TEST_F(PresetDatabaseTest, FindsPresetsByNameIgnoringCaseAndSpaces)
{
    writeFactory(juce::String::fromUTF8(
        R"({"presets":[{"name":"Grand Piano","filename":"G.kqb"},{"name":"Rhodes","filename":"R.kqb"},
            {"name":"Grand Piano Copy","filename":"G.kqb"},{"name":"Ümlaut Ärger","filename":"U.kqb"}]})"));
    TestDatabase db;
    struct Case
    {
        const char* name;
        int index;
    };
    const Case cases[] = { { "grand piano", 0 }, { "GrandPiano", 0 },      { "grand  piano", 0 },
                           { "Grand Piano!", -1 }, { "rhodes", 1 },        { "", -1 },
                           { "grandpianocopy", 0 }, { "ümlautärger", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ(db.findPresetByName(juce::String::fromUTF8(c.name)), c.index) << c.name;
}

TEST_F(PresetDatabaseTest, UserDatabaseTextForm)
{
    writeStandardLibrary();
    TestDatabase db;
    const auto text = db.createUserDatabaseText();
    const auto lines = juce::StringArray::fromTokens(text, "\n", "");
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "{\r");
    EXPECT_EQ(lines[1], "    \"presets\": [\r");
    EXPECT_EQ(lines[lines.size() - 1], "}");
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_TRUE(lines[i].endsWith("\r")) << i;
    // Keys come in byte order, unknown keys included.
    EXPECT_LT(text.indexOf("\"author\""), text.indexOf("\"color\""));
    EXPECT_LT(text.indexOf("\"lastModified\""), text.indexOf("\"mood\""));
    EXPECT_LT(text.indexOf("\"mood\""), text.indexOf("\"name\""));
    EXPECT_TRUE(text.contains("\"tags\": \"a, , b\""));
    EXPECT_TRUE(text.contains("\"favorite\": true"));
    EXPECT_FALSE(text.contains("Grand Piano")) << "factory records stay out of the user database";
}

// Everything a user record holds survives a rewrite of the user database.
TEST_F(PresetDatabaseTest, RecordFieldsSurviveARewrite)
{
    writeStandardLibrary();
    PresetEntry before;
    {
        TestDatabase db;
        before = db.entries.getReference(1);
        before.name = juce::String::fromUTF8("Wärm \"quoted\"");
        before.description = "line one\nline two";
        before.author = "me";
        before.instrument = "EP";
        before.creation = "1 Jan 2025 9:00:00";
        before.lastModified = "2 Jan 2025 10:00:00";
        db.entries.set(1, before);
        ASSERT_TRUE(db.writeUserDatabase());
        EXPECT_TRUE(userFolder.getChildFile("presets.kqdb").loadFileAsString().contains(juce::String::fromUTF8("Wärm")))
            << "non-ASCII is written as UTF-8";
    }
    TestDatabase reloaded;
    ASSERT_EQ(reloaded.entries.size(), 2);
    const auto& after = reloaded.entries.getReference(1);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.description, before.description);
    EXPECT_EQ(after.author, before.author);
    EXPECT_EQ(after.filename, before.filename);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.tags, before.tags);
    EXPECT_EQ(after.creation, before.creation);
    EXPECT_EQ(after.lastModified, before.lastModified);
    EXPECT_EQ(after.favorite, before.favorite);
    EXPECT_EQ(after.img, before.img);
    EXPECT_EQ(after.color, before.color);
    EXPECT_EQ(after.instrument, before.instrument);
    EXPECT_EQ(after.id, before.id);
    const auto mood = after.extraFields["mood"].getProperty("x", {});
    ASSERT_TRUE(mood.isArray());
    EXPECT_EQ(static_cast<int>(mood[1]), 2);
}

// A save rewrites the library; every other record's id stays in the form it was stored in.
TEST_F(PresetDatabaseTest, StoredIdsKeepTheirForm)
{
    writeStandardLibrary();
    writeUser(R"({"presets":[{"name":"Dashed","filename":"Warm.kqb","id":"30d55e06-95e3-4f1a-8b7c-0123456789ab"},
                 {"name":"Upper","filename":"Upper.kqb","id":"ABCDEF0123456789ABCDEF0123456789"},
                 {"name":"Braced","filename":"Braced.kqb","id":"{00112233-4455-6677-8899-aabbccddeeff}"}]})");
    TestDatabase db;
    auto added = newRecord("New");
    ASSERT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
    const auto presets = readUserJson().getProperty("presets", {});
    ASSERT_EQ(presets.size(), 4);
    EXPECT_EQ(presets[0].getProperty("id", {}).toString(), "30d55e06-95e3-4f1a-8b7c-0123456789ab");
    EXPECT_EQ(presets[1].getProperty("id", {}).toString(), "ABCDEF0123456789ABCDEF0123456789");
    EXPECT_EQ(presets[2].getProperty("id", {}).toString(), "{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(presets[3].getProperty("id", {}).toString(), added.id.toString()) << "a new preset's id as it was made";
    EXPECT_EQ(db.entries[1].id.toString(), "30d55e0695e34f1a8b7c0123456789ab");
}

TEST_F(PresetDatabaseTest, DigestListsOnlyFieldsThatHoldSomething)
{
    writeFactory(R"({"presets":[{"name":"Plain","id":"0123456789abcdef0123456789abcdef"},
                     {"name":"Full","description":"d","instrument":"EP","tags":"x,y","author":"a","favorite":true,
                      "id":"ffffffffffffffffffffffffffffffff"}]})");
    TestDatabase db;
    EXPECT_EQ(db.getPresetListJson(),
              "{\"presets\":[{\"id\":\"0123456789abcdef0123456789abcdef\",\"name\":\"Plain\"},"
              "{\"author\":\"a\",\"description\":\"d\",\"favorite\":true,\"id\":\"ffffffffffffffffffffffffffffffff\","
              "\"instrument\":\"EP\",\"name\":\"Full\",\"tags\":\"x, y\"}]}");
}

TEST_F(PresetDatabaseTest, ReadsPresetFilesAndFollowsOnlyGoodOnes)
{
    writeStandardLibrary();
    writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb"},{"name":"Gone","filename":"Gone.kqb"},
                 {"name":"Broken","filename":"Broken.kqb"},{"name":"Other","filename":"Other.kqb"},
                 {"name":"Stalling","filename":"Stalling.kqb"}]})");
    DataFolderSandbox::writeText(userFolder.getChildFile("Broken.kqb"), "<TAVU_Parameters soundId=\"1");
    // Text after a processing instruction inside the tree: the parser would never return.
    DataFolderSandbox::writeText(userFolder.getChildFile("Stalling.kqb"),
                                 "<TAVU_Parameters><PARAM id=\"masterVolume\" value=\"3\"/><?p?>\n x</TAVU_Parameters>");
    DataFolderSandbox::writeText(userFolder.getChildFile("Other.kqb"), "<settings/>");
    TestDatabase db;
    const auto start = db.currentPreset;

    struct Case
    {
        int index;
        bool document;
        bool follows;
        const char* error;
    };
    const Case cases[] = { { 2, false, false, "Couldn't find preset file" },
                           { 3, false, false, "" },
                           { 5, false, false, "" },
                           { 4, true, false, "" },
                           { 1, true, true, "" },
                           { 0, true, true, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        db.errors.clear();
        const auto before = db.currentPreset;
        const auto record = db.entries[c.index];
        std::optional<testsupport::Deadline> deadline(std::in_place, record.filename.toStdString(), std::chrono::seconds(60));
        auto document = db.readPresetFile(record);
        deadline.reset();
        EXPECT_EQ(document != nullptr, c.document);
        EXPECT_EQ(db.errors.joinIntoString("|"), juce::String(c.error));
        if (c.follows)
            EXPECT_EQ(db.currentPreset.name, record.name);
        else
            EXPECT_EQ(db.currentPreset.name, before.name);
    }
    EXPECT_EQ(db.getCurrentPreset().name, "Grand Piano");
    EXPECT_EQ(start.name, "Grand Piano");
}

TEST_F(PresetDatabaseTest, AddingPicksAFreeFileName)
{
    writeStandardLibrary();
    writePresetFile(userFolder.getChildFile("Piano 2.kqb"), 0);
    writePresetFile(userFolder.getChildFile("Take(3).kqb"), 0);
    struct Case
    {
        const char* requested;
        const char* stored;
    };
    const Case cases[] = { { "Warm.kqb", "Warm2.kqb" },       { "Warm", "Warm3.kqb" },
                           { "Piano 2", "Piano 2_2.kqb" },     { "Take.KQB", "Take.KQB.kqb" },
                           { "Take(3)", "Take(4).kqb" },       { "New", "New.kqb" },
                           { "~home", "~home.kqb" } };
    TestDatabase db;
    int count = db.entries.size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requested);
        PresetEntry record;
        record.name = juce::String("Added ") + c.requested;
        record.filename = c.requested;
        record.type = PresetEntry::factory;
        const auto oldId = record.id;
        EXPECT_FALSE(db.addPreset(record, *makeTree(5)));
        EXPECT_TRUE(db.errors.isEmpty());
        EXPECT_EQ(record.filename, juce::String(c.stored));
        EXPECT_EQ(record.type, PresetEntry::user);
        EXPECT_NE(record.id, oldId);
        EXPECT_FALSE(record.creation.isEmpty());
        EXPECT_EQ(record.creation, record.lastModified);
        EXPECT_TRUE(PresetDatabase::getChildFile(userFolder, c.stored).existsAsFile());
        EXPECT_EQ(db.entries.size(), ++count);
        EXPECT_EQ(db.entries.getLast().filename, juce::String(c.stored));
        EXPECT_EQ(db.currentPreset.filename, juce::String(c.stored));
        EXPECT_EQ(userRecordCount(), count - 1);
    }
    // The stored file is the parameter tree that was given, and it loads back.
    auto document = db.readPresetFile(db.entries.getLast());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "TAVU_Parameters");
    EXPECT_EQ(document->getIntAttribute("soundId"), 5);
    EXPECT_TRUE(userFolder.getChildFile("Warm2.kqb").loadFileAsString().startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TAVU_Parameters"));
}

TEST_F(PresetDatabaseTest, OverwriteReplacesFileAndRecordOnlyWhenItCan)
{
    writeStandardLibrary();
    TestDatabase db;

    auto factory = db.entries[0];
    EXPECT_TRUE(db.overwritePreset(factory, *makeTree(9)));
    EXPECT_EQ(db.errors.joinIntoString("|"), "Cannot overwrite factory presets");

    db.errors.clear();
    auto unknown = db.entries[1];
    unknown.filename = "Nowhere.kqb";
    EXPECT_TRUE(db.overwritePreset(unknown, *makeTree(9)));
    EXPECT_EQ(db.errors.joinIntoString("|"), "Error finding preset to overwrite, try restarting the plugin");

    // The file was removed behind the library's back: refused, and the record stays as it was.
    db.errors.clear();
    userFolder.getChildFile("Warm.kqb").moveFileTo(userFolder.getChildFile("Aside.kqb"));
    auto changed = db.entries[1];
    changed.name = "Warmer";
    const auto databaseBefore = userFolder.getChildFile("presets.kqdb").loadFileAsString();
    EXPECT_TRUE(db.overwritePreset(changed, *makeTree(9)));
    EXPECT_EQ(db.errors.joinIntoString("|"),
              "Error, file to overwrite does not exist: " + userFolder.getChildFile("Warm.kqb").getFullPathName());
    EXPECT_EQ(db.entries[1].name, "Warm");
    EXPECT_EQ(userFolder.getChildFile("presets.kqdb").loadFileAsString(), databaseBefore);
    EXPECT_FALSE(userFolder.getChildFile("Warm.kqb").exists());

    db.errors.clear();
    userFolder.getChildFile("Aside.kqb").moveFileTo(userFolder.getChildFile("Warm.kqb"));
    changed.lastModified = "caller's time";
    changed.description = "new words";
    EXPECT_FALSE(db.overwritePreset(changed, *makeTree(9)));
    EXPECT_TRUE(db.errors.isEmpty());
    EXPECT_EQ(db.entries[1].name, "Warmer");
    EXPECT_NE(db.entries[1].lastModified, "caller's time");
    EXPECT_FALSE(db.entries[1].lastModified.isEmpty());
    EXPECT_EQ(db.currentPreset.lastModified, "caller's time");
    EXPECT_EQ(db.currentPreset.name, "Warmer");
    auto stored = juce::parseXML(userFolder.getChildFile("Warm.kqb"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getIntAttribute("soundId"), 9);
    TestDatabase reloaded;
    EXPECT_EQ(reloaded.entries[1].description, "new words");
    EXPECT_EQ(reloaded.entries[1].color, 7);
}

TEST_F(PresetDatabaseTest, DeleteRemovesUserPresetsOnly)
{
    writeStandardLibrary();
    TestDatabase db;
    const auto current = db.currentPreset;

    EXPECT_EQ(db.deletePreset(db.entries[0]), 1);
    EXPECT_TRUE(factoryFolder.getChildFile("Grand.kqb").existsAsFile());
    auto unknown = db.entries[1];
    unknown.filename = "Other.kqb";
    EXPECT_EQ(db.deletePreset(unknown), 1);
    EXPECT_EQ(db.entries.size(), 2);

    EXPECT_EQ(db.deletePreset(db.entries[1]), 0);
    EXPECT_EQ(db.entries.size(), 1);
    EXPECT_FALSE(userFolder.getChildFile("Warm.kqb").exists());
    EXPECT_EQ(userRecordCount(), 0);
    EXPECT_EQ(db.currentPreset, current);
    // Nothing is left behind in the folder but the database (and the hidden lock file).
    EXPECT_EQ(userFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

// Two plug-in instances hold the library at once (two tracks of a project, or two hosts): each
// change starts from the database as the other left it, so neither rewrite drops the other's
// presets, and a preset one of them deleted stays deleted.
TEST_F(PresetDatabaseTest, InstancesKeepEachOthersChanges)
{
    writeStandardLibrary();
    TestDatabase first;
    TestDatabase second;
    const auto namesOnDisk = [this] {
        juce::StringArray names;
        const auto json = readUserJson();
        const auto list = json.getProperty("presets", {});
        if (auto* presets = list.getArray())
            for (const auto& preset : *presets)
                names.add(preset.getProperty("name", {}).toString());
        return names.joinIntoString(",");
    };

    auto a = newRecord("A");
    ASSERT_FALSE(first.addPreset(a, *makeTree(1)));
    auto b = newRecord("B");
    ASSERT_FALSE(second.addPreset(b, *makeTree(2)));
    EXPECT_EQ(namesOnDisk(), "Warm,A,B");
    EXPECT_EQ(second.entries.size(), 4) << "the second instance now lists the first one's preset";

    const auto staleWarm = second.entries[1];
    ASSERT_EQ(staleWarm.name, "Warm");
    EXPECT_EQ(first.deletePreset(first.entries[1]), 0);
    EXPECT_EQ(namesOnDisk(), "A,B");

    // The second instance still lists the deleted preset: overwriting it is refused.
    EXPECT_TRUE(second.overwritePreset(staleWarm, *makeTree(4)));
    EXPECT_EQ(second.errors.joinIntoString("|"), "Error finding preset to overwrite, try restarting the plugin");
    EXPECT_EQ(namesOnDisk(), "A,B");

    auto changedA = second.entries[2];
    ASSERT_EQ(changedA.name, "A");
    changedA.description = "from the second";
    EXPECT_FALSE(second.overwritePreset(changedA, *makeTree(3)));
    EXPECT_EQ(namesOnDisk(), "A,B") << "the deleted preset does not come back";
    EXPECT_EQ(second.entries.size(), 3);
}

// Names that try to leave the Preset folder, whether typed, stored in a database or restored
// from a host, never read, write or delete anything outside it.
TEST_F(PresetDatabaseTest, HostileFileNamesStayInsideThePresetFolder)
{
    const auto outside = sandbox.getRoot().getChildFile("victim.kqb");
    writePresetFile(outside, 77);
    const auto outsideText = outside.loadFileAsString();
    const char* const names[] = { "../../../../victim.kqb", "sub/../../victim.kqb", "..", ".", "",
                                  "..\\victim.kqb", "/etc/passwd" };
    juce::String json = R"({"presets":[)";
    for (auto* n : names)
        json << "{\"name\":\"n\",\"filename\":" << juce::JSON::toString(juce::String(n)) << "},";
    json << R"({"name":"Warm","filename":"Warm.kqb"}]})";
    writeUser(json);
    writePresetFile(userFolder.getChildFile("Warm.kqb"), 2);
    // The absolute path of the victim, in the factory database.
    writeFactory("{\"presets\":[{\"filename\":" + juce::JSON::toString(outside.getFullPathName()) + "}]}");

    TestDatabase db;
    ASSERT_EQ(db.entries.size(), 9);
    const auto initial = db.currentPreset.filename;
    for (int i = 0; i < 8; ++i)
    {
        const auto record = db.entries[i];
        SCOPED_TRACE(record.filename);
        db.errors.clear();
        EXPECT_EQ(db.readPresetFile(record), nullptr);
        EXPECT_EQ(db.currentPreset.filename, initial);
        EXPECT_TRUE(db.overwritePreset(record, *makeTree(1)));
        PresetEntry typed;
        typed.filename = record.filename;
        EXPECT_TRUE(db.addPreset(typed, *makeTree(1)));
        EXPECT_EQ(db.errors.size(), 3);
    }
    // Deleting a user record with a hostile name removes the record and no file.
    for (int i = 7; i >= 1; --i)
        EXPECT_EQ(db.deletePreset(db.entries[i]), 0);
    EXPECT_EQ(outside.loadFileAsString(), outsideText);
    EXPECT_EQ(db.entries.size(), 2);
    EXPECT_TRUE(userFolder.getChildFile("Warm.kqb").existsAsFile());
    EXPECT_TRUE(outside.existsAsFile());

    struct NameCase
    {
        const char* name;
        bool safe;
    };
    const NameCase nameCases[] = { { "Warm.kqb", true }, { "...kqb", true },  { "a..b", true },
                                   { "..", false },      { ".", false },      { "", false },
                                   { "a/b", false },     { "a\\b", false },   { "~x", true } };
    for (const auto& c : nameCases)
    {
        EXPECT_EQ(PresetDatabase::isSafeFileName(c.name), c.safe) << c.name;
        EXPECT_EQ(PresetDatabase::getChildFile(userFolder, c.name) != juce::File(), c.safe) << c.name;
    }
}

// A user database that cannot be read is kept as a backup before anything replaces it; when
// even that is impossible, nothing is written and the store fails.
TEST_F(PresetDatabaseTest, UnreadableUserDatabaseIsNeverLost)
{
    struct Case
    {
        const char* what;
        std::string content;
        int readable;
    };
    const Case cases[] = {
        { "truncated", R"({"presets":[{"name":"A","filename":"A.kqb"},{"name":"B")", 1 },
        { "wrong root", "[1, 2, 3]", 0 },
        { "presets not an array", R"({"presets": 5})", 0 },
        { "deep nesting", std::string(200000, '['), 0 },
        { "binary", std::string("\x01\x02\xff\xfe{\0\"", 7), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = userFolder.getChildFile("presets.kqdb");
        userFolder.deleteRecursively();
        userFolder.createDirectory();
        writeFactory(R"({"presets":[{"name":"F","filename":"F.kqb"}]})");
        ASSERT_TRUE(file.replaceWithData(c.content.data(), c.content.size()));
        const juce::MemoryBlock original(c.content.data(), c.content.size());

        TestDatabase db;
        EXPECT_EQ(db.entries.size(), 1 + c.readable);
        PresetEntry record;
        record.filename = "New";
        EXPECT_FALSE(db.addPreset(record, *makeTree(1)));

        auto backups = userFolder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.damaged*");
        ASSERT_EQ(backups.size(), 1);
        juce::MemoryBlock kept;
        ASSERT_TRUE(backups[0].loadFileAsData(kept));
        EXPECT_TRUE(kept == original);
        EXPECT_EQ(userRecordCount(), 1 + c.readable);
        // Later writes need no further copy.
        EXPECT_EQ(db.deletePreset(db.entries.getLast()), 0);
        EXPECT_EQ(userFolder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.damaged*").size(), 1);
    }

    // A database that cannot even be copied: the store fails and changes nothing.
    userFolder.deleteRecursively();
    userFolder.getChildFile("presets.kqdb").createDirectory();
    TestDatabase db;
    PresetEntry record;
    record.filename = "New";
    EXPECT_TRUE(db.addPreset(record, *makeTree(1)));
    EXPECT_EQ(db.errors.size(), 1);
    EXPECT_TRUE(db.errors[0].contains("could not be written")) << db.errors[0];
    EXPECT_EQ(db.entries.size(), 1);
    EXPECT_FALSE(userFolder.getChildFile("New.kqb").exists());
    EXPECT_TRUE(userFolder.getChildFile("presets.kqdb").isDirectory());
}

// When the user database cannot be written, a store or a delete reports failure and leaves the
// list, the current record and the preset files as they were.
TEST_F(PresetDatabaseTest, FailedDatabaseWriteChangesNothing)
{
    enum Operation
    {
        add,
        overwrite,
        remove
    };
    for (auto operation : { add, overwrite, remove })
    {
        SCOPED_TRACE(operation);
        factoryFolder.deleteRecursively();
        userFolder.deleteRecursively();
        writeStandardLibrary();
        TestDatabase db;
        // A folder in place of the database, with something in it, cannot be replaced.
        const auto database = userFolder.getChildFile("presets.kqdb");
        database.deleteFile();
        DataFolderSandbox::writeText(database.getChildFile("keep"), "x");
        const auto warmFile = userFolder.getChildFile("Warm.kqb");
        const auto warmText = warmFile.loadFileAsString();
        const auto current = db.currentPreset;

        auto record = db.entries[1];
        record.name = "Changed";
        if (operation == add)
            EXPECT_TRUE(db.addPreset(record, *makeTree(3)));
        else if (operation == overwrite)
            EXPECT_TRUE(db.overwritePreset(record, *makeTree(3)));
        else
            EXPECT_EQ(db.deletePreset(record), 1);

        EXPECT_EQ(db.errors.size(), 1) << "a failed delete is told as a failed save is";
        EXPECT_EQ(db.entries.size(), 2);
        EXPECT_EQ(db.entries[1].name, "Warm");
        EXPECT_EQ(db.currentPreset.name, current.name);
        EXPECT_EQ(warmFile.loadFileAsString(), warmText);
        EXPECT_EQ(userFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 4)
            << "no new or leftover files beside the database, Warm.kqb, the lock file and the order";
    }
}

TEST_F(PresetDatabaseTest, BrokenFactoryDatabasesAndHostileValuesLoadSafely)
{
    struct Case
    {
        const char* what;
        juce::String content;
        int entries;
    };
    const Case cases[] = {
        { "missing", {}, 0 },
        { "empty", "", 0 },
        // The intact record of a file cut short is still read.
        { "truncated", R"({"presets":[{"name":"A"},)", 1 },
        { "wrong root", R"({"list":[{"name":"A"}]})", 0 },
        { "deep", juce::String::repeatedString("{\"a\":", 100000), 0 },
        { "odd values", R"({"presets":[{"name":{"x":1},"img":1e300,"color":-1e300,"favorite":"yes","type":"abc",
                          "id":5,"tags":["a"," b "],"filename":12,"description":null}]})", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        factoryFolder.deleteRecursively();
        if (c.content.isNotEmpty() || juce::String(c.what) == "empty")
            writeFactory(c.content);
        TestDatabase db;
        EXPECT_EQ(db.entries.size(), c.entries);
        EXPECT_TRUE(db.errors.isEmpty());
        if (juce::String(c.what) == "odd values")
        {
            const auto& e = db.entries.getReference(0);
            EXPECT_EQ(e.img, 2147483647);
            EXPECT_EQ(e.color, -2147483647 - 1);
            EXPECT_TRUE(e.favorite);
            EXPECT_EQ(e.type, PresetEntry::factory);
            EXPECT_EQ(e.tags, juce::StringArray({ "a", "b" }));
            EXPECT_EQ(e.filename, "12");
            EXPECT_EQ(e.description, "");
            EXPECT_FALSE(e.id.isNull());
        }
    }
}

TEST_F(PresetDatabaseTest, ReadsTheRecordOfASavedState)
{
    auto xml = juce::parseXML(R"(<preset_data name="Saved" description="d" author="me" filename="S.kqb" type="1"
        creation="c" lastModified="m" favorite="yes" img="4" color="99999999999" id="abcdef">
        <tags_data><tag name="one"/><other name="x"/><tag name="two"/></tags_data></preset_data>)");
    ASSERT_NE(xml, nullptr);
    PresetEntry entry;
    entry.instrument = "kept";
    entry.tags = { "old" };
    entry.readFromXml(xml.get());
    EXPECT_EQ(entry.name, "Saved");
    EXPECT_EQ(entry.description, "d");
    EXPECT_EQ(entry.author, "me");
    EXPECT_EQ(entry.filename, "S.kqb");
    EXPECT_EQ(entry.type, 1);
    EXPECT_EQ(entry.creation, "c");
    EXPECT_EQ(entry.lastModified, "m");
    EXPECT_TRUE(entry.favorite);
    EXPECT_EQ(entry.img, 4);
    EXPECT_EQ(entry.color, 2147483647);
    EXPECT_EQ(entry.instrument, "kept");
    EXPECT_EQ(entry.id.toString(), "abcdef00000000000000000000000000");
    EXPECT_EQ(entry.tags, juce::StringArray({ "one", "two" }));

    PresetEntry bare;
    bare.tags = { "old" };
    bare.readFromXml(juce::parseXML("<preset_data/>").get());
    EXPECT_EQ(bare.tags, juce::StringArray({ "old" }));
    EXPECT_TRUE(bare.id.isNull());
    EXPECT_FALSE(bare.favorite);
    const auto before = bare.name;
    bare.readFromXml(nullptr);
    EXPECT_EQ(bare.name, before);
}

// A hostile library, as the factory's or the user's, is read without a crash: the parser reads
// standard JSON only and never recurses, its records are refused and the damage is reported. The
// intact records of the other library still load, and a user preset file the refused library
// named is taken back under its file name.
TEST_F(PresetDatabaseTest, HostileLibrariesAreRefusedAndReported)
{
    for (const auto& c : hostileXml::jsonTexts())
        for (const bool factory : { true, false })
        {
            SCOPED_TRACE(c.name + (factory ? " as the factory library" : " as the user library"));
            factoryFolder.deleteRecursively();
            userFolder.deleteRecursively();
            writeStandardLibrary();
            const auto file = (factory ? factoryFolder : userFolder).getChildFile("presets.kqdb");
            ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
            testing::internal::CaptureStderr();
            TestDatabase db;
            testing::internal::GetCapturedStderr();
            juce::StringArray names;
            for (const auto& entry : db.entries)
                names.add(entry.name);
            EXPECT_EQ(names.joinIntoString(","), factory ? "Warm" : "Grand Piano,Warm");
            EXPECT_TRUE(db.takeLoadReport().contains(file.getFullPathName()));
        }
}

// One damaged record hides nothing else: every record that can be read loads, the damage is
// named (file, record, why) once, and the file as it was is kept beside it before the next save
// replaces it.
TEST_F(PresetDatabaseTest, DamagedRecordsAreSkippedNamedAndKept)
{
    const std::string a = R"({"name":"A","filename":"A.kqb"})";
    const std::string b = R"({"name":"B","filename":"B.kqb"})";
    const std::string c = R"({"name":"C","filename":"C.kqb"})";
    struct Case
    {
        const char* what;
        std::string content;
        const char* names;   // the user records read, in order
        const char* problem; // in the report; empty when no record is lost
    };
    const Case cases[] = {
        { "stray commas", "{\"presets\":[\r\n" + a + ",,\r\n" + b + ",\r\n" + c + "\r\n]}", "A,B,C", "" },
        { "NUL in a file name", "{\"presets\":[" + a + R"(,{"name":"N","filename":"N)" + std::string(1, '\0')
                                    + R"(x.kqb"},)" + b + "]}",
          "A,B", "record 2 (\"N\"): it holds a NUL byte" },
        { "truncated", "{\"presets\":[" + a + "," + b + R"(,{"name":"C","filen)", "A,B", "record 3 (\"C\"):" },
        { "unclosed string", "{\"presets\":[\n" + a + ",\n{\"name\":\"Bro\"ken\"\n,\"filename\":\"x\"},\n" + c + "\n]}",
          "A,C", "record 2 (\"Bro\"):" },
        // Listed with default values, as a record that is not an object always was.
        { "record of the wrong type", "{\"presets\":[" + a + R"(,["B","B.kqb"],)" + c + "]}", "A,,C",
          "record 2: not an object" },
        // Reading picks up again at the record after the broken one, whatever broke it.
        { "raw line break in a string",
          "{\"presets\":[\n" + a + ",\n{\"name\":\"Bro\nken\",\"filename\":\"X.kqb\"},\n" + b + ",\n" + c + "\n]}", "A,B,C",
          "record 2 (\"Bro\"):" },
        { "unclosed bracket",
          "{\"presets\":[" + a + R"(,{"name":"Broken","filename":"X.kqb","mood":[1,2},)" + b + "," + c + "]}", "A,B,C",
          "record 2 (\"Broken\"):" },
        { "mismatched bracket", "{\"presets\":[" + a + R"(,{"name":"Broken","filename":"X.kqb"],)" + b + "," + c + "]}",
          "A,B,C", "record 2 (\"Broken\"):" },
        // Valid JSON that the framework's value cannot hold as it stands: nothing is dropped unsaid.
        { "list given twice", "{\"presets\":[" + a + "],\"presets\":[" + b + "]}", "A,B",
          "the key \"presets\" is given twice" },
        { "key without a name", "{\"presets\":[" + a + R"(,{"name":"B","filename":"B.kqb","":1},)" + c + "]}",
          "A,B,C", "record 2: a key without a name is left out" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        userFolder.deleteRecursively();
        const auto file = userFolder.getChildFile("presets.kqdb");
        userFolder.createDirectory();
        ASSERT_TRUE(file.replaceWithData(k.content.data(), k.content.size()));
        testing::internal::CaptureStderr();
        TestDatabase db;
        const auto log = testing::internal::GetCapturedStderr();

        juce::StringArray names;
        for (const auto& entry : db.entries)
            names.add(entry.name);
        EXPECT_EQ(names.joinIntoString(","), juce::String(k.names));

        const auto copy = userFolder.getChildFile("presets.kqdb.damaged");
        ASSERT_TRUE(copy.existsAsFile());
        juce::MemoryBlock kept;
        ASSERT_TRUE(copy.loadFileAsData(kept));
        EXPECT_TRUE(kept == juce::MemoryBlock(k.content.data(), k.content.size()));
        EXPECT_NE(log.find("presets.kqdb"), std::string::npos) << log;
        EXPECT_NE(log.find(k.problem), std::string::npos) << log;

        // Told once, naming the file, the record and the copy.
        db.showLoadReport();
        db.showLoadReport();
        ASSERT_EQ(db.errors.size(), 1);
        EXPECT_TRUE(db.errors[0].contains(file.getFullPathName()));
        EXPECT_TRUE(db.errors[0].contains(k.problem)) << db.errors[0];
        EXPECT_TRUE(db.errors[0].contains(copy.getFullPathName())) << db.errors[0];

        // A save keeps every record that was read.
        auto added = newRecord("New");
        ASSERT_FALSE(db.addPreset(added, *makeTree(1)));
        EXPECT_EQ(userRecordCount(), db.entries.size());
        EXPECT_EQ(db.entries.size(), names.size() + 1);
        EXPECT_EQ(userFolder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.damaged*").size(), 1);
    }

    // An intact library is read as it always was: no report, no copy.
    userFolder.deleteRecursively();
    writeStandardLibrary();
    TestDatabase intact;
    EXPECT_TRUE(intact.takeLoadReport().isEmpty());
    EXPECT_FALSE(userFolder.getChildFile("presets.kqdb.damaged").exists());
}

// Two programs share the user folder and save at the same time: each change is read, applied and
// written under one lock, so every preset of both ends in the database.
TEST_F(PresetDatabaseTest, TwoProcessesSavingAtOnceKeepEveryPreset)
{
    constexpr int kEach = 100;
    writeStandardLibrary();
    pid_t children[2] = {};
    for (int child = 0; child < 2; ++child)
    {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0)
        {
            int failures = 0;
            TestDatabase db;
            for (int i = 0; i < kEach; ++i)
            {
                PresetEntry record;
                record.name = "P" + juce::String(child) + "-" + juce::String(i);
                record.filename = record.name;
                failures += db.addPreset(record, *makeTree(i)) ? 1 : 0;
            }
            ::_exit(failures > 0 ? 1 : 0);
        }
    }
    for (auto pid : children)
    {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save reported failure";
    }

    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(userFolder.getChildFile("presets.kqdb").loadFileAsString(), parsed).wasOk());
    EXPECT_EQ(userRecordCount(), 2 * kEach + 1);
    TestDatabase reloaded;
    EXPECT_EQ(reloaded.entries.size(), 2 * kEach + 2);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kEach; ++i)
        {
            const auto index = reloaded.findPresetByName("P" + juce::String(child) + "-" + juce::String(i));
            ASSERT_GE(index, 0) << child << " " << i;
            EXPECT_TRUE(userFolder.getChildFile(reloaded.entries[index].filename).existsAsFile());
        }
}

// A crash stands for itself: the step hook throws it where a kill would stop the program.
struct Crash
{
};

juce::StringArray leftovers(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
    {
        const auto name = file.getFileName();
        if (name.endsWith(".tmp") || name == PresetDatabase::journalFileName)
            names.add(name);
    }
    return names;
}

// The library is stopped at every step of a delete, an overwrite (which may rename the preset)
// and an add, as a kill would stop it; the next start finds every listed preset loadable, the
// change either whole or not at all, and nothing left behind.
TEST_F(PresetDatabaseTest, KilledAtEveryStepEveryListedPresetLoads)
{
    enum Operation
    {
        add,
        overwrite,
        remove
    };
    const auto run = [](Operation operation) {
        TestDatabase db;
        auto record = db.entries[1];
        if (operation == add)
        {
            record.name = "New";
            record.filename = "New";
            db.addPreset(record, *makeTree(9));
        }
        else if (operation == overwrite)
        {
            record.name = "Warmer";
            db.overwritePreset(record, *makeTree(9));
        }
        else
            db.deletePreset(record);
    };
    const auto reset = [this] {
        factoryFolder.deleteRecursively();
        userFolder.deleteRecursively();
        writeStandardLibrary();
        auto other = newRecord("Other");
        TestDatabase db;
        ASSERT_FALSE(db.addPreset(other, *makeTree(4)));
    };
    for (auto operation : { add, overwrite, remove })
    {
        // The steps the whole operation takes.
        reset();
        juce::StringArray steps;
        cUserFile::stepHook() = [&steps](const char* step) { steps.add(step); };
        run(operation);
        cUserFile::stepHook() = nullptr;
        ASSERT_GE(steps.size(), 4) << steps.joinIntoString(", ").toStdString();

        for (int stop = 0; stop < steps.size(); ++stop)
        {
            SCOPED_TRACE(juce::String(operation) + ": stopped at step " + juce::String(stop) + " (" + steps[stop] + ")");
            reset();
            int count = 0;
            cUserFile::stepHook() = [&count, stop](const char*) {
                if (count++ == stop)
                    throw Crash();
            };
            EXPECT_THROW(run(operation), Crash);
            cUserFile::stepHook() = nullptr;

            TestDatabase restarted;
            EXPECT_TRUE(restarted.takeLoadReport().isEmpty());
            EXPECT_EQ(leftovers(userFolder).joinIntoString(", "), "");
            juce::StringArray names;
            for (const auto& entry : restarted.entries)
            {
                names.add(entry.name);
                auto tree = restarted.readPresetFile(entry);
                ASSERT_NE(tree, nullptr) << entry.name;
                EXPECT_EQ(tree->getTagName(), Parameters::treeId);
                if (entry.name == "Warmer" || entry.name == "New")
                {
                    EXPECT_EQ(tree->getIntAttribute("soundId"), 9);
                }
                if (entry.name == "Warm")
                {
                    EXPECT_EQ(tree->getIntAttribute("soundId"), 2);
                }
            }
            EXPECT_TRUE(names.contains("Other"));
            if (operation == overwrite)
            {
                EXPECT_TRUE(names.contains("Warm") != names.contains("Warmer"));
            }
            // A preset file no record names would have been taken back, so its file went with it.
            if (operation == remove && !names.contains("Warm"))
            {
                EXPECT_FALSE(userFolder.getChildFile("Warm.kqb").exists());
            }
            // The library goes on as usual: the preset that was being deleted or overwritten can
            // be saved over.
            if (const int index = restarted.findPresetByName(names.contains("Warm") ? "Warm" : "Warmer"); index >= 0)
            {
                EXPECT_FALSE(restarted.overwritePreset(restarted.entries[index], *makeTree(5)))
                    << restarted.errors.joinIntoString("|");
            }
        }
    }
}

// What interrupted changes left is cleaned at start: temporary files go, a change recorded in
// the journal is finished, the file an earlier version's delete had moved aside comes back to
// its listed preset, and a preset file no record names is taken back into the library.
TEST_F(PresetDatabaseTest, StartCleansWhatInterruptedChangesLeft)
{
    writeStandardLibrary();
    writePresetFile(userFolder.getChildFile("Gone.kqb"), 6);
    writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb"},{"name":"P-1","filename":"P-1.kqb"},
                 {"name":"Gone","filename":"Gone.kqb"}]})");
    // An earlier version was killed between its two renames: P-1's file lies aside.
    writePresetFile(userFolder.getChildFile(".deleting.tmp"), 7);
    DataFolderSandbox::writeText(userFolder.getChildFile(".q7r-0123abcd.tmp"), "<TAVU_Par");
    DataFolderSandbox::writeText(userFolder.getChildFile(".q7r-staged-99.tmp"), "<TAVU_Parameters/>");
    // A delete of Gone was recorded, and the program stopped before the database changed.
    DataFolderSandbox::writeText(userFolder.getChildFile(PresetDatabase::journalFileName),
                                 R"({"operation":"delete","record":{"name":"Gone","filename":"Gone.kqb"}})");
    // A preset file whose record was lost, and a file that holds no preset.
    writePresetFile(userFolder.getChildFile("Orphan.kqb"), 8);
    DataFolderSandbox::writeText(userFolder.getChildFile("Noise.kqb"), "not xml");

    TestDatabase db;
    EXPECT_EQ(leftovers(userFolder).joinIntoString(", "), "");
    EXPECT_FALSE(userFolder.getChildFile("Gone.kqb").exists());
    juce::StringArray names;
    for (const auto& entry : db.entries)
        names.add(entry.name);
    EXPECT_EQ(names.joinIntoString(","), "Grand Piano,Warm,P-1,Orphan");
    for (const auto& name : { "P-1", "Orphan" })
    {
        SCOPED_TRACE(name);
        const int index = db.findPresetByName(name);
        ASSERT_GE(index, 0);
        auto tree = db.readPresetFile(db.entries[index]);
        ASSERT_NE(tree, nullptr);
        EXPECT_FALSE(db.overwritePreset(db.entries[index], *makeTree(1))) << db.errors.joinIntoString("|");
    }
    const auto report = db.takeLoadReport();
    EXPECT_TRUE(report.contains("\"P-1\"")) << report;
    EXPECT_TRUE(report.contains("\"Orphan\"")) << report;
    EXPECT_TRUE(report.contains("Noise.kqb")) << report;
    EXPECT_TRUE(userFolder.getChildFile("Noise.kqb").existsAsFile());

    // Nothing more to do at the next start; only the file that holds no preset is told again.
    TestDatabase again;
    EXPECT_EQ(again.entries.size(), db.entries.size());
    EXPECT_FALSE(again.takeLoadReport().contains("Orphan"));

    // Files aside while no listed preset misses its file: the delete had finished.
    writePresetFile(userFolder.getChildFile(".deleting2.tmp"), 7);
    TestDatabase third;
    EXPECT_FALSE(userFolder.getChildFile(".deleting2.tmp").exists());
    EXPECT_EQ(third.entries.size(), db.entries.size());
}

// A database damaged differently at each start keeps a bounded number of copies, and the same
// damage twice is kept once.
TEST_F(PresetDatabaseTest, DamagedCopiesAreBoundedAndNotRepeated)
{
    writeStandardLibrary();
    // The musician's own evidence, under the name a copy would take.
    const auto mine = DataFolderSandbox::writeText(userFolder.getChildFile("presets.kqdb.damaged"), "mine");
    const auto copies = [this] {
        return userFolder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.damaged*");
    };
    constexpr int kStarts = cUserFile::kMaxKeptCopies + 3;
    for (int start = 0; start < kStarts; ++start)
    {
        writeUser("{\"presets\":[{\"name\":\"Warm\",\"filename\":\"Warm.kqb\"}," + juce::String(start));
        testing::internal::CaptureStderr();
        TestDatabase db;
        EXPECT_EQ(db.findPresetByName("Warm"), 1);
        TestDatabase sameDamage;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(sameDamage.findPresetByName("Warm"), 1);
        EXPECT_LE(copies().size(), cUserFile::kMaxKeptCopies);
    }
    // Every copy holds the damage it was made of, the first ones included: none is overwritten.
    EXPECT_EQ(mine.loadFileAsString(), "mine");
    juce::StringArray held;
    for (const auto& copy : copies())
        held.add(copy.loadFileAsString().fromLastOccurrenceOf(",", false, false));
    held.sort(true);
    EXPECT_EQ(held.size(), cUserFile::kMaxKeptCopies);
    for (int start = 0; start + 1 < cUserFile::kMaxKeptCopies; ++start)
        EXPECT_TRUE(held.contains(juce::String(start))) << start;
    // Beyond the bound the damaged file itself is kept aside, whole, and the library goes on.
    const auto kept = userFolder.findChildFiles(juce::File::findFiles, false, "presets.kqdb.kept*");
    EXPECT_FALSE(kept.isEmpty());
    TestDatabase db;
    EXPECT_EQ(db.findPresetByName("Warm"), 1);
    auto added = newRecord("New");
    EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
}

// While another program holds the library's lock, nothing done on the message thread waits
// for it beyond a short bound: the operation says the library is busy and changes nothing.
TEST_F(PresetDatabaseTest, HeldLockDoesNotBlockTheMessageThread)
{
    writeStandardLibrary();
    const MessageThreadHere messageThread;
    ASSERT_TRUE(juce::MessageManager::existsAndIsCurrentThread());
    userFolder.createDirectory();
    const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
    ASSERT_TRUE(held.isLocked());

    // Far below the ten seconds a save used to wait; the bound itself is a few tens of ms.
    constexpr juce::uint32 kMostMs = 1000;
    auto started = juce::Time::getMillisecondCounter();
    TestDatabase db;
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, kMostMs);
    EXPECT_EQ(db.entries.size(), 2);

    auto record = newRecord("New");
    started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE(db.addPreset(record, *makeTree(1)));
    EXPECT_TRUE(db.overwritePreset(db.entries[1], *makeTree(1)));
    EXPECT_EQ(db.deletePreset(db.entries[1]), 1);
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, kMostMs);
    ASSERT_EQ(db.errors.size(), 3);
    for (const auto& error : db.errors)
        EXPECT_TRUE(error.contains("busy in another program, try again")) << error;
    EXPECT_TRUE(db.getLastError().contains("busy in another program, try again"));
    EXPECT_EQ(db.entries.size(), 2);
    EXPECT_FALSE(userFolder.getChildFile("New.kqb").exists());
}

// Two programs saving the same new name keep one record of it: the second is told and then
// lists the first one's preset, so that saving again asks to replace it.
TEST_F(PresetDatabaseTest, OneRecordPerNameAcrossPrograms)
{
    writeStandardLibrary();
    TestDatabase first;
    TestDatabase second;
    auto a = newRecord("Same");
    ASSERT_FALSE(first.addPreset(a, *makeTree(1)));
    auto b = newRecord("Same");
    EXPECT_TRUE(second.addPreset(b, *makeTree(2)));
    ASSERT_EQ(second.errors.size(), 1);
    EXPECT_TRUE(second.errors[0].contains("\"Same\" was just saved by another program")) << second.errors[0];
    EXPECT_GE(second.findUserPresetNamed("Same"), 0);
    EXPECT_EQ(userRecordCount(), 2);
    EXPECT_EQ(userFolder.findChildFiles(juce::File::findFiles, false, "Same*.kqb").size(), 1);
}

// An escaped NUL is valid JSON: the record is read, the NUL shown as a replacement character.
TEST_F(PresetDatabaseTest, EscapedNulInANameKeepsTheRecord)
{
    writeStandardLibrary();
    writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb"},{"name":"A\u0000B","filename":"A\u0000.kqb"},
                 {"name":"C","filename":"C.kqb"}]})");
    TestDatabase db;
    ASSERT_EQ(db.entries.size(), 4);
    EXPECT_EQ(db.entries[2].name, juce::String::fromUTF8("A\xef\xbf\xbd" "B"));
    EXPECT_EQ(db.entries[2].filename, juce::String::fromUTF8("A\xef\xbf\xbd.kqb"));
    EXPECT_EQ(db.entries[3].name, "C");
    EXPECT_TRUE(db.takeLoadReport().isEmpty());
}

// A journal left at start names only the library's own files: one that names anything else
// (the database, the lock, a file of the user's, another preset as new content, a path out of
// the folder) replays nothing, is kept aside and is reported.
TEST_F(PresetDatabaseTest, HostileJournalsReplayNothing)
{
    const auto outside = sandbox.getUserRoot().getChildFile("Outside.kqb");
    const std::string warm = R"({"name":"Warm","filename":"Warm.kqb"})";
    const std::pair<const char*, std::string> cases[] = {
        { "the database", R"({"operation":"delete","record":{"name":"X","filename":"presets.kqdb"}})" },
        { "a user's file", R"({"operation":"delete","record":{"name":"X","filename":"notes.txt"}})" },
        { "the lock", R"({"operation":"delete","record":{"name":"X","filename":".presets.lock"}})" },
        { "the journal", R"({"operation":"delete","record":{"name":"X","filename":".presets.journal"}})" },
        { "another preset staged", R"({"operation":"overwrite","record":)" + warm + R"(,"staged":"Other.kqb"})" },
        { "staged outside", R"({"operation":"overwrite","record":)" + warm + R"(,"staged":"../Outside.kqb"})" },
        { "a path up", R"({"operation":"delete","record":{"name":"X","filename":"../Outside.kqb"}})" },
        { "a sub-folder", R"({"operation":"delete","record":{"name":"X","filename":"sub/Inner.kqb"}})" },
        { "an absolute path", R"({"operation":"delete","record":{"name":"X","filename":")"
                                  + outside.getFullPathName().toStdString() + "\"}}" },
        { "an unknown change", R"({"operation":"rename","record":)" + warm + "}" },
        { "a staged link out of the folder",
          R"({"operation":"overwrite","record":)" + warm + R"(,"staged":".q7r-staged-00000000000000aa.tmp"})" },
    };
    for (const auto& [what, journal] : cases)
    {
        SCOPED_TRACE(what);
        factoryFolder.deleteRecursively();
        userFolder.deleteRecursively();
        writeStandardLibrary();
        writeUser(R"({"presets":[{"name":"Warm","filename":"Warm.kqb"},{"name":"Other","filename":"Other.kqb"}]})");
        writePresetFile(userFolder.getChildFile("Other.kqb"), 3);
        writePresetFile(userFolder.getChildFile("sub/Inner.kqb"), 4);
        writePresetFile(outside, 5);
        DataFolderSandbox::writeText(userFolder.getChildFile("notes.txt"), "mine");
        DataFolderSandbox::writeText(userFolder.getChildFile(".presets.lock"), "");
        ASSERT_TRUE(outside.createSymbolicLink(userFolder.getChildFile(".q7r-staged-00000000000000aa.tmp"), true));
        const auto database = userFolder.getChildFile("presets.kqdb").loadFileAsString();
        const auto warmText = userFolder.getChildFile("Warm.kqb").loadFileAsString();
        const auto journalFile = userFolder.getChildFile(PresetDatabase::journalFileName);
        DataFolderSandbox::writeText(journalFile, journal);

        testing::internal::CaptureStderr();
        TestDatabase db;
        testing::internal::GetCapturedStderr();
        juce::StringArray names;
        for (const auto& entry : db.entries)
            names.add(entry.name);
        EXPECT_EQ(names.joinIntoString(","), "Grand Piano,Warm,Other");
        EXPECT_EQ(userFolder.getChildFile("presets.kqdb").loadFileAsString(), database);
        EXPECT_EQ(userFolder.getChildFile("Warm.kqb").loadFileAsString(), warmText);
        EXPECT_EQ(userFolder.getChildFile("notes.txt").loadFileAsString(), "mine");
        for (const auto& file : { userFolder.getChildFile(".presets.lock"), userFolder.getChildFile("Other.kqb"),
                                  userFolder.getChildFile("sub/Inner.kqb"), outside })
            EXPECT_TRUE(file.existsAsFile()) << file.getFullPathName();
        const auto report = db.takeLoadReport();
        EXPECT_TRUE(report.contains(journalFile.getFullPathName() + " was not followed")) << report;
        const auto kept = userFolder.getChildFile(juce::String(PresetDatabase::journalFileName) + ".refused");
        EXPECT_TRUE(report.contains(kept.getFullPathName())) << report;
        EXPECT_EQ(kept.loadFileAsString(), juce::String(journal));
        EXPECT_FALSE(journalFile.exists());

        // The library goes on: a save and an overwrite both work.
        auto added = newRecord("New");
        EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
        EXPECT_FALSE(db.overwritePreset(db.entries[2], *makeTree(6))) << db.errors.joinIntoString("|");
        EXPECT_EQ(userRecordCount(), 3);
    }
}

// Start-up cleaning takes only what the library's own writes leave: names of its own pattern,
// plain files, and a file an earlier version's delete moved aside only when it holds a preset.
// Files of the same look that are someone else's stay.
TEST_F(PresetDatabaseTest, CleaningLeavesFilesThatAreNotOurs)
{
    writeStandardLibrary();
    const auto target = sandbox.getUserRoot().getChildFile("elsewhere.txt");
    DataFolderSandbox::writeText(target, "linked");
    const char* theirs[] = { ".q7r-my-notes.tmp", ".deleting-old-draft.tmp", ".q7r-staged-notes.tmp", ".q7r-.tmp",
                             ".deleting3.tmp" };
    for (const auto* name : theirs)
        DataFolderSandbox::writeText(userFolder.getChildFile(name), "mine");
    ASSERT_TRUE(target.createSymbolicLink(userFolder.getChildFile(".q7r-link.tmp"), true));
    ASSERT_TRUE(target.createSymbolicLink(userFolder.getChildFile(".q7r-0123abcd.tmp"), true));
    const char* ours[] = { ".q7r-0123abcdef012345.tmp", ".q7r-staged-00ff00ff00ff00ff.tmp" };
    for (const auto* name : ours)
        DataFolderSandbox::writeText(userFolder.getChildFile(name), "<TAVU_Par");
    writePresetFile(userFolder.getChildFile(".deleting2.tmp"), 7);

    auto& logger = cLog::getInstance();
    const bool wasEnabled = logger.isEnabled(2);
    logger.setLevel(2, true);
    testing::internal::CaptureStderr();
    TestDatabase db;
    const auto log = testing::internal::GetCapturedStderr();
    logger.setLevel(2, wasEnabled);
    for (const auto* name : theirs)
        EXPECT_EQ(userFolder.getChildFile(name).loadFileAsString(), "mine") << name;
    for (const auto* name : { ".q7r-link.tmp", ".q7r-0123abcd.tmp" })
        EXPECT_TRUE(userFolder.getChildFile(name).isSymbolicLink()) << name;
    EXPECT_EQ(target.loadFileAsString(), "linked");
    for (const auto* name : ours)
    {
        EXPECT_FALSE(userFolder.getChildFile(name).exists()) << name;
        EXPECT_NE(log.find(name), std::string::npos) << log;
    }
    EXPECT_FALSE(userFolder.getChildFile(".deleting2.tmp").exists());
    EXPECT_TRUE(db.takeLoadReport().contains(".deleting2.tmp"));
    EXPECT_EQ(db.entries.size(), 2);
}

// Every library the program could have written loads, however large; one beyond the bound is
// moved aside whole, and saves go on into a new library beside it.
TEST_F(PresetDatabaseTest, LargeLibrariesLoadAndARefusedOneBlocksNoSave)
{
    writeFactory(R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"}]})");
    // About 30 MB of records as the library writes them.
    constexpr int kRecords = 45000;
    juce::Array<PresetEntry> list;
    for (int i = 0; i < kRecords; ++i)
    {
        PresetEntry entry;
        entry.type = PresetEntry::user;
        entry.name = "Preset " + juce::String(i);
        entry.filename = entry.name + ".kqb";
        entry.description = juce::String::repeatedString("a long description ", 20);
        list.add(entry);
    }
    const auto text = PresetDatabase::createDatabaseText(list);
    ASSERT_GT(text.getNumBytesAsUTF8(), 30u * 1024 * 1024);
    writeUser(text);
    {
        testing::internal::CaptureStderr();
        TestDatabase db;
        db.waitUntilLoaded();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(db.entries.size(), kRecords + 1);
        EXPECT_EQ(db.takeLoadReport(), "");
        auto added = newRecord("New");
        EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
        EXPECT_EQ(userRecordCount(), kRecords + 1);
    }

    // Beyond the bound: read up to it, the file kept whole, never lost.
    const auto database = userFolder.getChildFile("presets.kqdb");
    ASSERT_EQ(::truncate(database.getFullPathName().toRawUTF8(), PresetDatabase::maxDatabaseSize + 1), 0);
    testing::internal::CaptureStderr();
    TestDatabase db;
    db.waitUntilLoaded();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(db.entries.size(), kRecords + 2);
    const auto kept = userFolder.getChildFile("presets.kqdb.kept");
    EXPECT_EQ(kept.getSize(), PresetDatabase::maxDatabaseSize + 1);
    EXPECT_TRUE(db.takeLoadReport().contains(kept.getFullPathName()));
    auto added = newRecord("Fresh");
    EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
    EXPECT_EQ(userRecordCount(), kRecords + 2);
}

// Records of a library as the musician filled them in: notes, author, tags, favourite and id,
// each with its preset file. The first one's notes are `notesBytes` long.
juce::Array<PresetEntry> filledRecords(const juce::File& folder, int count, size_t notesBytes)
{
    juce::Array<PresetEntry> list;
    for (int i = 0; i < count; ++i)
    {
        PresetEntry entry;
        entry.type = PresetEntry::user;
        entry.name = "Song " + juce::String(i) + ". Rhodes v1.5";
        entry.filename = "Song " + juce::String(i) + " Rhodes v15.kqb";
        entry.description = i == 0 ? juce::String::repeatedString("n", static_cast<int>(notesBytes)) : "notes";
        entry.author = "me " + juce::String(i);
        entry.tags = { "live", "set" };
        entry.favorite = true;
        entry.storedId = "30d55e06-95e3-4f1a-8b7c-0000000000" + juce::String(10 + i);
        entry.id = PresetEntry::parseId(entry.storedId);
        list.add(entry);
        juce::XmlElement tree(Parameters::treeId);
        folder.createDirectory();
        EXPECT_TRUE(tree.writeTo(folder.getChildFile(entry.filename)));
    }
    return list;
}

// How many of the records are listed whole, as they were filled in; every file is listed.
int countWhole(const PresetDatabase& db, const juce::Array<PresetEntry>& records)
{
    int whole = 0;
    for (const auto& record : records)
    {
        const int index = db.indexOf(record);
        EXPECT_GE(index, 0) << record.filename;
        if (index < 0)
            continue;
        const auto& entry = db.entries.getReference(index);
        whole += entry.name == record.name && entry.author == record.author && entry.tags == record.tags
                         && entry.favorite && entry.idText() == record.storedId
                         && entry.description.length() == record.description.length()
                     ? 1
                     : 0;
    }
    return whole;
}

// A damaged library too large to copy, and a valid library beyond 64 MB (through a link to a
// synced folder): every record keeps all it holds on
// the first start and every later one, no preset is hidden and saves go on; a link stays a link.
TEST_F(PresetDatabaseTest, ADamagedOrLargeLibraryKeepsEveryRecordWhole)
{
    const auto database = userFolder.getChildFile("presets.kqdb");
    const auto synced = sandbox.getRoot().getChildFile("Synced");
    struct Case
    {
        const char* what;
        int records;
        size_t notesBytes;
        bool broken;
        bool linked;
    };
    // 22 MB of notes: more than a copy of a damaged file takes. 664 x 100 KB: more than earlier
    // versions wrote or read. (A plain file beyond the reader's bound:
    // LargeLibrariesLoadAndARefusedOneBlocksNoSave.)
    const Case cases[] = {
        { "damaged, 23 MB", 4, 22u * 1024 * 1024, true, false },
        { "valid, 66 MB of 664 records, through a link", 664, 100u * 1024, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userFolder.deleteRecursively();
        synced.deleteRecursively();
        writeFactory(R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"}]})");
        auto records = filledRecords(userFolder, c.records, c.notesBytes);
        if (!c.broken)
            for (int i = 1; i < c.records; ++i)
                records.getReference(i).description = records[0].description;
        auto text = PresetDatabase::createDatabaseText(records);
        if (c.broken)
            text = text.replaceFirstOccurrenceOf("\"presets\": [", "\"presets\": [{\"name\":\"Broken\",\"v\":[},");
        const auto target = c.linked ? synced.getChildFile("presets.kqdb") : database;
        DataFolderSandbox::writeText(target, text);
        if (c.linked)
        {
            ASSERT_TRUE(target.createSymbolicLink(database, true));
        }
        const auto size = target.getSize();
        ASSERT_GT(size, c.broken ? 16 * 1024 * 1024 : 64 * 1024 * 1024);

        const int wholeExpected = c.records;
        const auto kept = target.getSiblingFile("presets.kqdb.damaged");
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE(start);
            testing::internal::CaptureStderr();
            TestDatabase db;
            db.waitUntilLoaded();
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(db.entries.size(), c.records + 1);
            EXPECT_EQ(countWhole(db, records), wholeExpected);
            const auto report = db.takeLoadReport();
            if (start == 0 && c.broken)
            {
                EXPECT_TRUE(report.contains(kept.getFullPathName())) << report;
            }
            else if (!c.broken)
            {
                EXPECT_EQ(report, "");
            }
        }
        // A damaged file as it was is kept whole, a valid one is not copied, and saves go on.
        if (c.broken)
        {
            EXPECT_EQ(kept.getSize(), size);
        }
        EXPECT_FALSE(target.getSiblingFile("presets.kqdb.kept").exists());
        EXPECT_EQ(c.broken, kept.exists());
        EXPECT_EQ(database.isSymbolicLink(), c.linked);
        TestDatabase db;
        db.waitUntilLoaded();
        auto added = newRecord("New");
        EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
        EXPECT_EQ(countWhole(db, records), wholeExpected);
        EXPECT_EQ(database.isSymbolicLink(), c.linked);
        testing::internal::CaptureStderr();
        TestDatabase reloaded;
        reloaded.waitUntilLoaded();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(reloaded.entries.size(), c.records + 2);
        EXPECT_EQ(countWhole(reloaded, records), wholeExpected);
    }
}

// A "presets" list given twice: every record of both is read, in a file that parses and in one
// that does not, the report names the second list, and a preset listed in both is one preset
// that a delete removes for good.
TEST_F(PresetDatabaseTest, ARecordListGivenTwiceLosesNothingAndListsEachPresetOnce)
{
    const auto p = [](int i) {
        return "{\"name\":\"P" + juce::String(i) + "\",\"filename\":\"P" + juce::String(i)
               + ".kqb\",\"author\":\"me\",\"favorite\":true}";
    };
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "broken record in the first list", "{\"presets\":[" + p(0) + ",{\"name\":\"X\",\"v\":[}],\"presets\":["
                                                  + p(1) + "," + p(2) + "," + p(3) + "]}" },
        { "a record in both lists", "{\"presets\":[" + p(0) + "," + p(1) + "," + p(2) + "],\"presets\":[" + p(2) + ","
                                        + p(3) + "]}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userFolder.deleteRecursively();
        writeStandardLibrary();
        for (int i = 0; i < 4; ++i)
            writePresetFile(userFolder.getChildFile("P" + juce::String(i) + ".kqb"), i);
        userFolder.getChildFile("Warm.kqb").deleteFile();
        writeUser(c.text);
        testing::internal::CaptureStderr();
        {
            TestDatabase db;
            ASSERT_EQ(db.entries.size(), 5);
            for (int i = 1; i < 5; ++i)
            {
                EXPECT_EQ(db.entries[i].name, "P" + juce::String(i - 1));
                EXPECT_EQ(db.entries[i].author, "me") << "the record is read, not the file";
            }
            EXPECT_TRUE(db.takeLoadReport().contains("\"presets\" is given twice"));
            EXPECT_EQ(db.deletePreset(db.entries[3]), 0) << db.getLastError();
        }
        TestDatabase reloaded;
        testing::internal::GetCapturedStderr();
        juce::StringArray names;
        for (const auto& entry : reloaded.entries)
            names.add(entry.name + "/" + entry.author);
        EXPECT_EQ(names.joinIntoString(","), "Grand Piano/,P0/me,P1/me,P3/me");
        EXPECT_EQ(userRecordCount(), 3);
    }
}

// Anything but a file at the journal's path is moved aside and named at start, and saves go on.
TEST_F(PresetDatabaseTest, FolderAtTheJournalIsReportedAndBlocksNothing)
{
    writeStandardLibrary();
    const auto journal = userFolder.getChildFile(PresetDatabase::journalFileName);
    DataFolderSandbox::writeText(journal.getChildFile("inside"), "x");
    testing::internal::CaptureStderr();
    TestDatabase db;
    testing::internal::GetCapturedStderr();
    const auto report = db.takeLoadReport();
    EXPECT_TRUE(report.contains(journal.getFullPathName() + " was a folder")) << report;
    EXPECT_TRUE(journal.getSiblingFile(journal.getFileName() + ".aside").getChildFile("inside").existsAsFile());
    auto added = newRecord("New");
    EXPECT_FALSE(db.addPreset(added, *makeTree(1))) << db.errors.joinIntoString("|");
    EXPECT_EQ(userRecordCount(), 2);
}

// Three programs save at once, each from its message thread as the editor does: a save that
// finds another program writing waits its turn off the message thread instead of being refused,
// and every save of every program is stored.
TEST_F(PresetDatabaseTest, ThreeProgramsSavingAtOnceStoreEverySave)
{
    constexpr int kPrograms = 3;
    constexpr int kEach = 40;
    writeStandardLibrary();
    pid_t children[kPrograms] = {};
    for (int child = 0; child < kPrograms; ++child)
    {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0)
        {
            juce::MessageManager::getInstance();
            int stored = 0;
            {
                TestDatabase db;
                for (int i = 0; i < kEach; ++i)
                {
                    bool done = false;
                    db.storePreset(newRecord("P" + juce::String(child) + "-" + juce::String(i)), makeTree(i), false,
                                   [&](bool ok, const PresetEntry&) {
                                       done = true;
                                       stored += ok ? 1 : 0;
                                   });
                    while (!done)
                        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
                }
            }
            ::_exit(stored == kEach ? 0 : 1);
        }
    }
    for (auto pid : children)
    {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was not stored";
    }
    EXPECT_EQ(userRecordCount(), kPrograms * kEach + 1);
    TestDatabase reloaded;
    for (int child = 0; child < kPrograms; ++child)
        for (int i = 0; i < kEach; ++i)
            EXPECT_GE(reloaded.findUserPresetNamed("P" + juce::String(child) + "-" + juce::String(i)), 0) << child << " " << i;
}

// On the message thread a save that finds the library held returns at once and is stored when
// the holder lets go; meanwhile a change made on the message thread is told the library is busy.
TEST_F(PresetDatabaseTest, ASaveWaitsItsTurnOffTheMessageThread)
{
    writeStandardLibrary();
    const MessageThreadHere messageThread;
    userFolder.createDirectory();
    TestDatabase db;
    int answers = 0;
    bool stored = false;
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        db.storePreset(newRecord("Later"), makeTree(1), false, [&](bool ok, const PresetEntry& record) {
            ++answers;
            stored = ok && record.filename == "Later.kqb";
        });
        EXPECT_EQ(answers, 0);
        EXPECT_TRUE(db.isStoring());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(db.deletePreset(db.entries[1]), 1);
        EXPECT_TRUE(db.getLastError().contains("busy")) << db.getLastError();
        ASSERT_EQ(db.errors.size(), 1);
        EXPECT_TRUE(db.errors[0].startsWith("The preset \"Warm\" was not deleted: ")) << db.errors[0];
        db.errors.clear();
    }
    for (int i = 0; i < 6000 && answers == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(stored);
    EXPECT_FALSE(db.isStoring());
    EXPECT_GE(db.findUserPresetNamed("Later"), 0);
    EXPECT_EQ(userRecordCount(), 2);
    EXPECT_TRUE(db.errors.isEmpty()) << db.errors.joinIntoString("|");
}

// Deletes from the editor while other programs save: each delete waits its turn as a save does,
// and every one is made.
TEST_F(PresetDatabaseTest, DeletesWaitTheirTurnWhileOtherProgramsSave)
{
    constexpr int kPrograms = 3;
    constexpr int kDeletes = 20;
    writeStandardLibrary();
    {
        TestDatabase db;
        for (int i = 0; i < kDeletes; ++i)
        {
            auto record = newRecord("D" + juce::String(i));
            ASSERT_FALSE(db.addPreset(record, *makeTree(i))) << db.errors.joinIntoString("|");
        }
    }
    pid_t children[kPrograms] = {};
    for (int child = 0; child < kPrograms; ++child)
    {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0)
        {
            int stored = 0;
            {
                TestDatabase db;
                for (int i = 0; i < 60; ++i)
                {
                    auto record = newRecord("P" + juce::String(child) + "-" + juce::String(i));
                    stored += db.addPreset(record, *makeTree(i)) ? 0 : 1;
                }
            }
            ::_exit(stored == 60 ? 0 : 1);
        }
    }
    // The other programs have no message thread of their own: their saves wait as long as they must.
    const MessageThreadHere messageThread;
    TestDatabase db;
    int deleted = 0;
    for (int i = 0; i < kDeletes; ++i)
    {
        const int index = db.findUserPresetNamed("D" + juce::String(i));
        ASSERT_GE(index, 0);
        bool answered = false;
        db.deletePresetWhenFree(db.entries[index], [&](bool ok) {
            answered = true;
            deleted += ok ? 1 : 0;
            EXPECT_TRUE(ok) << db.getLastError();
        });
        while (!answered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    for (auto pid : children)
    {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was not stored";
    }
    EXPECT_EQ(deleted, kDeletes);
    EXPECT_EQ(userRecordCount(), 1 + kPrograms * 60);
    EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, "D*.kqb").isEmpty());
}

// Closing the library while its save waits for another program ends the wait at once; the save
// is not lost: the next program that takes the library stores it, and says so.
TEST_F(PresetDatabaseTest, ClosingWhileASaveWaitsNeitherBlocksNorLosesIt)
{
    writeStandardLibrary();
    const MessageThreadHere messageThread;
    userFolder.createDirectory();
    // Long enough that a destructor that waits for it shows; the bound below is far above the
    // wait's own turn (waitTurnMs) and far below the hold, so load cannot fail it.
    constexpr int kHoldMs = 6000;
    constexpr juce::uint32 kMostMs = 3000;
    juce::uint32 closedIn = 0;
    bool answered = false;
    pid_t holder = 0;
    {
        auto db = std::make_unique<TestDatabase>();
        auto overwritten = db->entries[1];
        holder = testlib::holdPresetLibraryElsewhere(userFolder, kHoldMs);
        ASSERT_GT(holder, 0);
        db->storePreset(newRecord("Later"), makeTree(7), false, [&](bool, const PresetEntry&) { answered = true; });
        db->storePreset(overwritten, makeTree(8), true, [&](bool, const PresetEntry&) { answered = true; });
        EXPECT_TRUE(db->isStoring());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        const auto started = juce::Time::getMillisecondCounter();
        db.reset();
        closedIn = juce::Time::getMillisecondCounter() - started;
    }
    EXPECT_LT(closedIn, kMostMs) << "closing waited for the other program";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_FALSE(answered) << "no answer reaches a library that is gone";
    int status = -1;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);

    testing::internal::CaptureStderr();
    TestDatabase next;
    testing::internal::GetCapturedStderr();
    const int later = next.findUserPresetNamed("Later");
    ASSERT_GE(later, 0);
    const auto soundOf = [&next](int index) {
        const auto tree = next.readPresetFile(next.entries[index]);
        return tree != nullptr ? tree->getIntAttribute("soundId") : -1;
    };
    EXPECT_EQ(soundOf(later), 7);
    EXPECT_EQ(soundOf(1), 8) << "the overwrite is stored too";
    const auto report = next.takeLoadReport();
    EXPECT_TRUE(report.contains("\"Later\"") && report.contains("is stored now")) << report;
    EXPECT_EQ(userRecordCount(), 2);
    EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").isEmpty());
}

// A program of its own opens the library, asks for a change, and closes while the change waits
// for the lock this process holds (once `closeWhen` exists, when given; it makes
// `closeWhen`.asked once it has asked): the change is left in the folder. Wait for it with finished.
template <typename Change>
pid_t startClosingWhileWaiting(Change change, const juce::File& closeWhen = {})
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        juce::MessageManager::getInstance();
        {
            TestDatabase db;
            change(db);
            if (closeWhen != juce::File())
                closeWhen.withFileExtension("asked").create();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
            while (closeWhen != juce::File() && !closeWhen.exists())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            if (!db.isStoring())
                ::_exit(2);
        }
        ::_exit(0);
    }
    return child;
}

// The exit status of a child.
int finished(pid_t child)
{
    int status = -1;
    if (child <= 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename Change>
int closeWhileWaiting(Change change)
{
    return finished(startClosingWhileWaiting(change));
}

// What the preset file of the first user preset of that name holds (its soundId), or -1.
int soundOf(PresetDatabase& db, const juce::String& name)
{
    const int index = db.findUserPresetNamed(name);
    if (index < 0)
        return -1;
    const auto tree = db.readPresetFile(db.entries[index]);
    return tree != nullptr ? tree->getIntAttribute("soundId") : -1;
}

juce::StringArray userNames(const PresetDatabase& db)
{
    juce::StringArray names;
    for (const auto& entry : db.entries)
        if (entry.type == PresetEntry::user)
            names.add(entry.name);
    return names;
}

// Two programs close while their saves of one preset wait, the older first: the next start
// stores both in the order they were asked for, so the newer is what the preset holds, whatever
// order the folder lists them in. A pending save older than what the preset became since is set
// aside and told, not stored over it.
TEST_F(PresetDatabaseTest, PendingSavesAreStoredInTheOrderTheyWereMade)
{
    const auto saveVersion = [](int version) {
        return [version](TestDatabase& db) {
            db.storePreset(db.entries[1], makeTree(version), true, [](bool, const PresetEntry&) {});
        };
    };
    // Odd trials: the program that saved first closes last, so its pending save is the newer file.
    for (int trial = 0; trial < 4; ++trial)
    {
        SCOPED_TRACE(trial);
        userFolder.deleteRecursively();
        writeStandardLibrary();
        {
            const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
            ASSERT_TRUE(held.isLocked());
            const auto go = sandbox.getRoot().getChildFile("close-" + juce::String(trial));
            const bool lastClosesFirst = trial % 2 == 1;
            const auto first = startClosingWhileWaiting(saveVersion(2), lastClosesFirst ? go : juce::File());
            if (!lastClosesFirst)
            {
                ASSERT_EQ(finished(first), 0);
            }
            // Its save is asked for before the second program starts.
            while (lastClosesFirst && !go.withFileExtension("asked").exists())
                juce::Thread::sleep(2);
            ASSERT_EQ(closeWhileWaiting(saveVersion(3)), 0);
            ASSERT_TRUE(go.create());
            if (lastClosesFirst)
            {
                ASSERT_EQ(finished(first), 0);
            }
        }
        testing::internal::CaptureStderr();
        TestDatabase next;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(userNames(next).joinIntoString(","), "Warm");
        EXPECT_EQ(soundOf(next, "Warm"), 3) << "the older save was stored last";
        EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").isEmpty());
    }

    // Saved again, by a change asked after the pending save, before the pending save was made.
    userFolder.deleteRecursively();
    writeStandardLibrary();
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_EQ(closeWhileWaiting(saveVersion(2)), 0);
        PresetRequestOrder order;
        order.setFolder(userFolder);
        order.changed("Warm.kqb", order.take());
        writePresetFile(userFolder.getChildFile("Warm.kqb"), 5);
    }
    testing::internal::CaptureStderr();
    TestDatabase next;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(soundOf(next, "Warm"), 5);
    const auto aside = userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*.older");
    ASSERT_EQ(aside.size(), 1);
    const auto report = next.takeLoadReport();
    EXPECT_TRUE(report.contains("\"Warm\"") && report.contains(aside[0].getFullPathName())) << report;
}

// A save still waiting its turn in an open program and a later save of the same preset that
// another program left in the folder as it closed are both made once the library frees, in the
// order they were asked: the later is what the preset holds. Two saves of one program likewise.
TEST_F(PresetDatabaseTest, AWaitingSaveAndALaterPendingOneLandInTheOrderAsked)
{
    writeStandardLibrary();
    const MessageThreadHere messageThread;
    TestDatabase db;
    int answers = 0;
    bool stored = false;
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        db.storePreset(db.entries[1], makeTree(3), true, [&](bool ok, const PresetEntry&) {
            ++answers;
            stored = ok;
        });
        ASSERT_TRUE(db.isStoring());
        ASSERT_EQ(closeWhileWaiting([](TestDatabase& other) {
                      other.storePreset(other.entries[1], makeTree(4), true, [](bool, const PresetEntry&) {});
                  }),
                  0);
    }
    for (int i = 0; i < 6000 && answers == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_EQ(answers, 1);
    EXPECT_TRUE(stored) << db.errors.joinIntoString("|");
    testing::internal::CaptureStderr();
    TestDatabase next;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(userNames(next).joinIntoString(","), "Warm");
    EXPECT_EQ(soundOf(next, "Warm"), 4) << "the older save was stored last";

    answers = 0;
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        next.storePreset(next.entries[1], makeTree(5), true, [&](bool, const PresetEntry&) { ++answers; });
        next.storePreset(next.entries[1], makeTree(6), true, [&](bool, const PresetEntry&) { ++answers; });
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
    for (int i = 0; i < 6000 && answers < 2; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(soundOf(next, "Warm"), 6);
}

// A delete that waits its turn when its program closes is left in the folder as a save is, and
// the next program that takes the library makes it and says so.
TEST_F(PresetDatabaseTest, ADeleteLeftWaitingIsMadeLater)
{
    writeStandardLibrary();
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        ASSERT_EQ(closeWhileWaiting([](TestDatabase& db) { db.deletePresetWhenFree(db.entries[1], [](bool) {}); }), 0);
    }
    testing::internal::CaptureStderr();
    TestDatabase next;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(userNames(next).joinIntoString(","), "");
    EXPECT_FALSE(userFolder.getChildFile("Warm.kqb").exists());
    const auto report = next.takeLoadReport();
    EXPECT_TRUE(report.contains("\"Warm\"") && report.contains("deleted now")) << report;
    EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").isEmpty());
    EXPECT_EQ(userRecordCount(), 0);
}

// The program that stores a pending add, overwrite or delete is killed at every step of it: the
// next start finds the change made once ("Late" and never "Late (2)") and nothing left pending.
TEST_F(PresetDatabaseTest, KilledWhileStoringAPendingChangeMakesItOnce)
{
    struct Case
    {
        const char* what;
        int operation; // 0 add "Late", 1 overwrite "Warm", 2 delete "Warm"
        const char* names;
        const char* checked;
        int sound;
    };
    const Case cases[] = {
        { "add", 0, "Warm,Late", "Late", 7 },
        { "overwrite", 1, "Warm", "Warm", 8 },
        { "delete", 2, "", nullptr, 0 },
    };
    const auto leavePending = [this](int operation) {
        userFolder.deleteRecursively();
        writeStandardLibrary();
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        ASSERT_EQ(closeWhileWaiting([operation](TestDatabase& db) {
                      if (operation == 2)
                          db.deletePresetWhenFree(db.entries[1], [](bool) {});
                      else
                          db.storePreset(operation == 0 ? newRecord("Late") : db.entries[1], makeTree(operation == 0 ? 7 : 8),
                                         operation == 1, [](bool, const PresetEntry&) {});
                  }),
                  0);
        ASSERT_EQ(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").size(), 1);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        leavePending(c.operation);
        int steps = 0;
        cUserFile::stepHook() = [&steps](const char*) { ++steps; };
        {
            testing::internal::CaptureStderr();
            TestDatabase counted;
            testing::internal::GetCapturedStderr();
        }
        cUserFile::stepHook() = nullptr;
        ASSERT_GE(steps, 3);
        for (int stop = 0; stop < steps; ++stop)
        {
            SCOPED_TRACE("killed at step " + std::to_string(stop));
            leavePending(c.operation);
            const pid_t child = ::fork();
            if (child == 0)
            {
                killAtStep(stop);
                TestDatabase killed;
                ::_exit(0);
            }
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status));
            testing::internal::CaptureStderr();
            TestDatabase next;
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(userNames(next).joinIntoString(","), c.names);
            if (c.checked != nullptr)
            {
                EXPECT_EQ(soundOf(next, c.checked), c.sound);
            }
            EXPECT_EQ(leftovers(userFolder).joinIntoString(","), "");
            EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").isEmpty());
        }
    }
}

// A load report that quotes a file or lists files stays under 1,000 characters, counts what it
// leaves out and keeps in sight where a damaged library was kept: a record with a 1 MB string
// ending in a raw tab, 600 preset files no record names, a journal whose operation is 1 MB long.
TEST_F(PresetDatabaseTest, TheLoadReportIsBoundedAndKeepsWhereTheCopyIs)
{
    const auto megabyte = juce::String::repeatedString("x", 1024 * 1024);
    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* counted; // what the report counts in place of what it leaves out
        bool copyKept;
    };
    const Case cases[] = {
        { "a 1 MB string with a raw tab",
          [&] { writeUser("{\"presets\":[{\"name\":\"" + megabyte + "\t\",\"filename\":\"Warm.kqb\"},{\"name\":\"Next\"}]}"); },
          nullptr, true },
        { "600 orphan preset files",
          [&] {
              for (int i = 0; i < 600; ++i)
                  writePresetFile(userFolder.getChildFile("Orphan " + juce::String(i) + ".kqb"), 1);
          },
          "more", false },
        { "a 1 MB journal operation",
          [&] {
              DataFolderSandbox::writeText(userFolder.getChildFile(PresetDatabase::journalFileName),
                                           "{\"operation\":\"" + megabyte + "\",\"record\":{\"filename\":\"Warm.kqb\"}}");
          },
          nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userFolder.deleteRecursively();
        writeStandardLibrary();
        c.make();
        testing::internal::CaptureStderr();
        TestDatabase db;
        db.waitUntilLoaded();
        testing::internal::GetCapturedStderr();
        const auto report = db.takeLoadReport();
        EXPECT_GT(report.length(), 0);
        EXPECT_LT(report.length(), 1000) << report.substring(0, 2000);
        if (c.counted != nullptr)
        {
            EXPECT_TRUE(report.contains(c.counted)) << report;
        }
        if (c.copyKept)
        {
            const auto copy = userFolder.getChildFile("presets.kqdb.damaged");
            ASSERT_TRUE(copy.existsAsFile());
            EXPECT_TRUE(report.contains("kept as " + copy.getFullPathName())) << report;
        }
    }
}

// A save left waiting by a closing program on a full disk cannot be kept in the folder: the next
// start names the preset, once. (A small file system of its own over the user Preset folder,
// where the test may mount one.)
TEST_F(PresetDatabaseTest, ASaveLeftWaitingOnAFullDiskIsToldAtTheNextStart)
{
    userFolder.createDirectory();
    if (::mount("q7r-full", userFolder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    writeStandardLibrary();
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        const auto filler = userFolder.getChildFile("filler");
        {
            juce::FileOutputStream out(filler);
            const juce::MemoryBlock block(4096, true);
            for (int i = 0; i < 64 && out.write(block.getData(), block.getSize()); ++i)
                out.flush();
        }
        ASSERT_EQ(closeWhileWaiting([](TestDatabase& db) {
                      db.storePreset(newRecord("Late"), makeTree(7), false, [](bool, const PresetEntry&) {});
                  }),
                  0);
        filler.deleteFile();
    }
    testing::internal::CaptureStderr();
    TestDatabase next;
    TestDatabase again;
    testing::internal::GetCapturedStderr();
    const auto report = next.takeLoadReport();
    EXPECT_TRUE(report.contains("\"Late\" was not saved")) << report;
    EXPECT_FALSE(again.takeLoadReport().contains("Late"));
    EXPECT_EQ(userNames(next).joinIntoString(","), "Warm");
    ::umount2(userFolder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// A delete left waiting that a full disk keeps from being made is told until the musician answers
// its alert, not at every start after that, and is made at the first start with room again.
TEST_F(PresetDatabaseTest, ADeleteLeftWaitingOnAFullDiskIsToldUntilAnsweredAndMadeLater)
{
    userFolder.createDirectory();
    if (::mount("q7r-full", userFolder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    writeStandardLibrary();
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        ASSERT_EQ(closeWhileWaiting([](TestDatabase& db) { db.deletePresetWhenFree(db.entries[1], [](bool) {}); }), 0);
    }
    const auto filler = userFolder.getChildFile("filler");
    {
        juce::FileOutputStream out(filler);
        const juce::MemoryBlock block(4096, true);
        for (int i = 0; i < 64 && out.write(block.getData(), block.getSize()); ++i)
            out.flush();
    }
    // What a start tells: its report, and what it tells as it goes (which the log shows, since
    // no alert is raised before the instance is whole).
    const auto toldAtAStart = [](bool answered) {
        testing::internal::CaptureStderr();
        juce::String told;
        {
            TestDatabase db;
            db.showLoadReport();
            told << db.errors.joinIntoString("|");
            for (const auto& answer : db.answers)
                if (answer && answered)
                    answer();
        }
        return told + "|" + testing::internal::GetCapturedStderr();
    };
    const auto unanswered = toldAtAStart(false);
    const auto first = toldAtAStart(true);
    const auto second = toldAtAStart(false);
    filler.deleteFile();
    testing::internal::CaptureStderr();
    TestDatabase roomAgain;
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unanswered.contains("The preset \"Warm\"") && unanswered.contains("is not deleted yet")) << unanswered;
    EXPECT_TRUE(first.contains("The preset \"Warm\"") && first.contains("is not deleted yet")) << first;
    EXPECT_FALSE(second.contains("The preset \"Warm\"")) << second;
    EXPECT_EQ(userNames(roomAgain).joinIntoString(","), "");
    EXPECT_TRUE(roomAgain.takeLoadReport().contains("deleted now"));
    ::umount2(userFolder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// A damaged library on a full disk: no copy of it fits, nor the library read from it that would
// take its place. The musician is told why, and the library stays whole.
TEST_F(PresetDatabaseTest, ALibraryThatCannotBeWrittenOnAFullDiskSaysWhy)
{
    userFolder.createDirectory();
    if (::mount("q7r-full", userFolder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    writeFactory(R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","type":1}]})");
    auto damaged = PresetDatabase::createDatabaseText(filledRecords(userFolder, 2, 12u * 1024));
    damaged = damaged.replaceFirstOccurrenceOf("\"presets\": [", "\"presets\": [{\"name\":\"Broken\",\"v\":[},");
    writeUser(damaged);
    const auto library = userFolder.getChildFile("presets.kqdb");
    const auto size = library.getSize();
    const auto filler = userFolder.getChildFile("filler");
    {
        juce::FileOutputStream out(filler);
        const juce::MemoryBlock block(1024, true);
        for (int i = 0; i < 64 && out.write(block.getData(), block.getSize()); ++i)
            out.flush();
    }
    testing::internal::CaptureStderr();
    {
        TestDatabase db;
        db.takeLoadReport();
        auto added = newRecord("New");
        db.addPreset(added, *makeTree(1));
        const auto told = db.errors.joinIntoString("|");
        EXPECT_TRUE(told.contains("could not be written (No space left on device)")) << told;
        EXPECT_FALSE(told.contains("()")) << told;
    }
    const auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("()"), std::string::npos) << log;
    EXPECT_EQ(library.getSize(), size);
    filler.deleteFile();
    ::umount2(userFolder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// The editor's save, overwrite and delete are made off the message thread, whatever the
// library's size (20 MB of notes here): a message posted as the change is asked is delivered
// before the change's answer, and the answer then comes.
TEST_F(PresetDatabaseTest, SavesAndDeletesLeaveTheMessageThreadFree)
{
    writeFactory(R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"}]})");
    auto records = filledRecords(userFolder, 200, 100u * 1024);
    for (auto& record : records)
        record.description = records[0].description;
    writeUser(PresetDatabase::createDatabaseText(records));
    const MessageThreadHere messageThread;
    testing::internal::CaptureStderr();
    TestDatabase db;
    db.waitUntilLoaded();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(db.entries.size(), 201);
    struct Case
    {
        const char* what;
        std::function<void(TestDatabase&, std::function<void(bool)>)> ask;
        int entriesAfter;
    };
    const Case cases[] = {
        { "save",
          [](TestDatabase& library, std::function<void(bool)> done) {
              library.storePreset(newRecord("New"), makeTree(1), false,
                                  [done](bool ok, const PresetEntry&) { done(ok); });
          },
          202 },
        { "overwrite",
          [](TestDatabase& library, std::function<void(bool)> done) {
              library.storePreset(library.entries[1], makeTree(2), true,
                                  [done](bool ok, const PresetEntry&) { done(ok); });
          },
          202 },
        { "delete", [](TestDatabase& library, std::function<void(bool)> done) { library.deletePresetWhenFree(library.entries[2], done); },
          201 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool answered = false, made = false, posted = false, postedFirst = false;
        c.ask(db, [&](bool ok) {
            answered = true;
            made = ok;
            postedFirst = posted;
        });
        juce::MessageManager::callAsync([&posted] { posted = true; });
        EXPECT_FALSE(answered) << "made on the message thread";
        const testsupport::Deadline deadline(c.what, std::chrono::seconds(120));
        while (!answered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        EXPECT_TRUE(made) << db.errors.joinIntoString("|");
        EXPECT_TRUE(postedFirst) << "the message thread waited for the change";
        EXPECT_EQ(db.getNumEntries(), c.entriesAfter);
    }
}

// A save or delete that finds the library held by another program waits its turn as long as
// the library is held (here longer than a change ever waited before), from the editor and in a
// program that saves from a thread of its own, instead of being refused as busy.
TEST_F(PresetDatabaseTest, AChangeWaitsAsLongAsAnotherProgramHoldsTheLibrary)
{
    writeStandardLibrary();
    const auto holder = testlib::holdPresetLibraryElsewhere(userFolder, 12000);
    ASSERT_GT(holder, 0);
    const pid_t saver = ::fork();
    if (saver == 0)
    {
        TestDatabase other;
        auto record = newRecord("Elsewhere");
        ::_exit(other.addPreset(record, *makeTree(3)) ? 1 : 0);
    }
    const MessageThreadHere messageThread;
    TestDatabase db;
    int answers = 0;
    bool stored = false, deleted = false;
    db.storePreset(newRecord("Later"), makeTree(7), false, [&](bool ok, const PresetEntry&) {
        ++answers;
        stored = ok;
    });
    db.deletePresetWhenFree(db.entries[1], [&](bool ok) {
        ++answers;
        deleted = ok;
    });
    {
        const testsupport::Deadline deadline("the changes' answers", std::chrono::seconds(180));
        while (answers < 2)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    EXPECT_TRUE(stored) << db.errors.joinIntoString("|");
    EXPECT_TRUE(deleted) << db.getLastError();
    EXPECT_EQ(finished(saver), 0) << "the other program's save was refused";
    EXPECT_EQ(finished(holder), 0);
    TestDatabase next;
    auto names = userNames(next);
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), "Elsewhere,Later");
}

// Changes that closing programs could not make are told by the next program that notices them,
// an open one (in its "Error" alert) as well as a starting one, and told once: a save lost to a
// full disk (the marker it leaves), a save older than what its preset became since, a pending
// change that cannot be read, and one that cannot be made yet (a folder where the library goes).
TEST_F(PresetDatabaseTest, ChangesOthersCouldNotMakeAreToldByTheProgramThatNoticesThem)
{
    struct Case
    {
        const char* what;
        std::function<void()> leave;
        const char* told;
    };
    const auto leaveWarmSave = [] {
        ASSERT_EQ(closeWhileWaiting([](TestDatabase& db) {
                      db.storePreset(db.entries[1], makeTree(2), true, [](bool, const PresetEntry&) {});
                  }),
                  0);
    };
    const Case cases[] = {
        { "a save lost to a full disk",
          [this] { userFolder.getChildFile(".q7r-lost-save-18f0a1b2c3d-P0.lost").create(); },
          "\"P0\" was not saved" },
        { "a save older than what the preset became",
          [&] {
              leaveWarmSave();
              PresetRequestOrder order;
              order.setFolder(userFolder);
              order.changed("Warm.kqb", order.take());
          },
          "older change is set aside" },
        { "a pending change that cannot be read",
          [this] { DataFolderSandbox::writeText(userFolder.getChildFile(".q7r-pending-00000000000000ab.json"), "{\"operation\":"); },
          "could not be read" },
        { "a pending save that cannot be made yet",
          [&] {
              leaveWarmSave();
              const auto database = userFolder.getChildFile("presets.kqdb");
              database.deleteFile();
              database.getChildFile("inside").create();
          },
          "\"Warm\", saved as a program closed while it waited for the library, is not stored yet" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userFolder.deleteRecursively();
        writeStandardLibrary();
        testing::internal::CaptureStderr();
        TestDatabase open;
        {
            const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
            c.leave();
        }
        // The open program notices it as it saves another preset.
        auto record = newRecord("Other");
        open.addPreset(record, *makeTree(5));
        // The musician answers its alert.
        for (const auto& answer : open.answers)
            if (answer)
                answer();
        TestDatabase starting;
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(open.errors.joinIntoString("|").contains(c.told)) << open.errors.joinIntoString("|");
        EXPECT_FALSE(starting.takeLoadReport().contains(c.told)) << "told twice";
    }
}

// A closing program keeps its waiting save in the folder without the library's lock, through a
// temporary file; a program that starts while it writes (slowed here as a slow disk slows it)
// leaves that file alone, and the save is made.
TEST_F(PresetDatabaseTest, AStartLeavesAClosingProgramsWriteAlone)
{
    writeStandardLibrary();
    const auto made = sandbox.getRoot().getChildFile("temporary-made");
    const auto go = sandbox.getRoot().getChildFile("go-on");
    pid_t closing = -1;
    {
        const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        closing = ::fork();
        if (closing == 0)
        {
            juce::MessageManager::getInstance();
            {
                TestDatabase db;
                db.storePreset(db.entries[1], makeTree(2), true, [](bool, const PresetEntry&) {});
                // Closing, it writes the save into the folder: held up once its temporary file is made.
                cUserFile::stepHook() = [&](const char* step) {
                    if (juce::String(step) != "temporary file created" || made.exists())
                        return;
                    made.create();
                    for (int i = 0; i < 30000 && !go.exists(); ++i)
                        juce::Thread::sleep(2);
                };
            }
            ::_exit(0);
        }
        ASSERT_GT(closing, 0);
        const testsupport::Deadline deadline("the closing program's temporary file", std::chrono::seconds(60));
        while (!made.exists())
            juce::Thread::sleep(2);
    }
    testing::internal::CaptureStderr();
    {
        TestDatabase starting;
    }
    ASSERT_TRUE(go.create());
    EXPECT_EQ(finished(closing), 0);
    TestDatabase next;
    const auto report = next.takeLoadReport();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(soundOf(next, "Warm"), 2) << report;
    EXPECT_FALSE(report.contains("not saved")) << report;
    EXPECT_TRUE(userFolder.findChildFiles(juce::File::findFiles, false, "*.tmp").isEmpty());
}

// Two programs close while their saves of one preset wait, one of them with its wall clock an
// hour off (as a clock stepped back in the other makes it): the save asked later is what the
// preset holds, whatever the clocks said.
TEST_F(PresetDatabaseTest, WaitingSavesKeepTheOrderAskedWhateverTheClocksSay)
{
    struct Case
    {
        const char* what;
        const char* firstShift;
        const char* secondShift;
    };
    const Case cases[] = { { "the first asker an hour ahead", "3600", "0" },
                           { "the second asker an hour behind", "0", "-3600" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userFolder.deleteRecursively();
        writeStandardLibrary();
        {
            const cUserFile::ScopedLock held(userFolder.getChildFile(PresetDatabase::lockFileName), 0);
            ASSERT_TRUE(held.isLocked());
            for (const auto& [shift, sound] : { std::pair(c.firstShift, "2"), std::pair(c.secondShift, "3") })
            {
                std::vector<std::string> environment;
                for (char** variable = environ; *variable != nullptr; ++variable)
                    if (!juce::String(*variable).startsWith("LD_PRELOAD=") && !juce::String(*variable).startsWith("ASAN_OPTIONS="))
                        environment.emplace_back(*variable);
                environment.push_back(std::string("LD_PRELOAD=") + Q7R_CLOCK_SHIFT);
                environment.push_back(std::string("Q7R_CLOCK_SHIFT_SECONDS=") + shift);
                // A sanitizer's runtime would ask to come before the preloaded clock.
                environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
                testproc::SpawnedProcess program;
                ASSERT_TRUE(program.start({ Q7R_LIBRARY_PROBE, sandbox.getCommonBase().getFullPathName().toStdString(),
                                            sandbox.getUserBase().getFullPathName().toStdString(), "save", "Warm", sound },
                                          environment));
                int status = -1;
                ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
                program.pid = -1;
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            ASSERT_EQ(userFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*").size(), 2);
        }
        testing::internal::CaptureStderr();
        TestDatabase next;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(soundOf(next, "Warm"), 3) << "the save asked first was made last";
    }
}
}

namespace
{
// The library's order files in every form a musician's folder can hold them that no program of
// the library wrote, or that this user cannot open.
void makeForm(const juce::File& file, const std::string& form)
{
    if (form == "folder")
        ASSERT_TRUE(file.createDirectory());
    else if (form == "fifo")
        ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    else if (form == "link")
        ASSERT_EQ(::symlink("/dev/null", file.getFullPathName().toRawUTF8()), 0);
    else if (form == "mode 000")
    {
        ASSERT_TRUE(file.replaceWithText("00000000000000000001\n"));
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0), 0);
    }
    else if (form == "huge")
    {
        // Valid, but beyond what the reader takes: cutting it to one entry would lose the rest.
        // (std::string: a juce::String grows by exactly each append, which takes minutes here.)
        std::string text = "{\"Warm.kqb\":1";
        for (int i = 0; i < 200000; ++i)
            text += ",\"padding-name-of-a-preset-" + std::to_string(i) + ".kqb\":1";
        ASSERT_TRUE(file.replaceWithText(juce::String(text + "}")));
    }
    else
        ASSERT_TRUE(file.replaceWithText(form));
}
}

// A damaged or unusable order file is set aside once, told, and a new one made: every later
// change of the preset is made, none is refused as older than a number no program took.
TEST_F(PresetDatabaseTest, DamagedOrUnusableOrderFilesAreSetAsideOnce)
{
    const auto order = PresetRequestOrder::sequenceFileName;
    const auto changes = PresetRequestOrder::changesFileName;
    const std::pair<const char*, std::string> cases[] = {
        { order, "99999999999999999999\n" },  // beyond a 64-bit number
        { order, "09223372036854775807\n" },  // the largest one: the next would overflow
        { order, "09000000000000000000\n" },  // ahead of any clock
        { order, "12x\n" },
        { order, "folder" },
        { order, "fifo" },
        { order, "link" },
        { order, "mode 000" },
        { changes, R"({"Warm.kqb":9000000000000000000})" },
        { changes, R"({"Warm.kqb":99999999999999999999})" },
        { changes, R"({"Warm.kqb":-5})" },
        { changes, "[1,2]" },
        { changes, "folder" },
        { changes, "fifo" },
        { changes, "link" },
        { changes, "mode 000" },
        { changes, "huge" },
    };
    for (const auto& [name, form] : cases)
    {
        if (form == "mode 000" && ::geteuid() == 0)
            continue; // root opens it all the same
        SCOPED_TRACE(std::string(name) + ": " + form.substr(0, 40));
        userFolder.deleteRecursively();
        writeStandardLibrary();
        const auto file = userFolder.getChildFile(name);
        makeForm(file, form);
        TestDatabase db;
        for (const int sound : { 3, 4, 5 })
        {
            const int index = db.findUserPresetNamed("Warm");
            EXPECT_FALSE(index < 0 || db.overwritePreset(db.entries[index], *makeTree(sound)));
            EXPECT_EQ(soundOf(db, "Warm"), sound);
        }
        EXPECT_EQ(db.errors.size(), 1) << db.errors.joinIntoString("|");
        EXPECT_TRUE(db.errors[0].contains(name) && db.errors[0].contains("set aside")) << db.errors[0];
        EXPECT_TRUE(file.existsAsFile() && !file.isSymbolicLink());
        EXPECT_EQ(userFolder.findChildFiles(juce::File::findFilesAndDirectories, false, juce::String(name) + ".damaged*").size(), 1);
        if (juce::String(name) == order)
        {
            const auto next = file.loadFileAsString().trim().getLargeIntValue();
            EXPECT_TRUE(next > 0 && next < juce::Time::currentTimeMillis() * 1000 + 60'000'000) << next;
        }
        // Kept for the musician to look at; a later change sets nothing more aside.
        TestDatabase later;
        const int warm = later.findUserPresetNamed("Warm");
        EXPECT_EQ(warm >= 0 ? later.deletePreset(later.entries[warm]) : -1, 0);
        EXPECT_TRUE(later.errors.isEmpty()) << later.errors.joinIntoString("|");
        const auto aside = userFolder.findChildFiles(juce::File::findFilesAndDirectories, false, juce::String(name) + ".damaged*");
        for (const auto& kept : aside)
            ::chmod(kept.getFullPathName().toRawUTF8(), 0700);
    }
}

// A change refused because another program or instance changed its preset since it was asked
// says what that change was: the preset saved again, or deleted.
TEST_F(PresetDatabaseTest, ARefusedChangeSaysWhatChangedItsPreset)
{
    writeStandardLibrary();
    TestDatabase db;
    const auto warm = db.entries[db.findUserPresetNamed("Warm")];
    // A change of Warm asked an hour from now, as another program's would be with its clock
    // ahead: every change asked here is older.
    const auto ahead = (juce::Time::currentTimeMillis() + 3'600'000) * 1000;
    DataFolderSandbox::writeText(userFolder.getChildFile(PresetRequestOrder::changesFileName),
                                 "{\"Warm.kqb\":" + juce::String(ahead) + "}");
    EXPECT_TRUE(db.overwritePreset(warm, *makeTree(3)));
    EXPECT_EQ(db.deletePreset(warm), 1);
    ASSERT_EQ(db.errors.size(), 2) << db.errors.joinIntoString("|");
    for (const auto& error : db.errors)
        EXPECT_TRUE(error.contains("saved again in another program or instance") && !error.contains("deleted")) << error;
    EXPECT_EQ(soundOf(db, "Warm"), 2);

    // Deleted by another instance: the refusal no longer claims it was saved.
    db.errors.clear();
    TestDatabase other;
    userFolder.getChildFile(PresetRequestOrder::changesFileName).deleteFile();
    ASSERT_EQ(other.deletePreset(warm), 0);
    DataFolderSandbox::writeText(userFolder.getChildFile(PresetRequestOrder::changesFileName),
                                 "{\"Warm.kqb\":" + juce::String(ahead) + "}");
    EXPECT_TRUE(db.overwritePreset(warm, *makeTree(4)));
    ASSERT_EQ(db.errors.size(), 1);
    EXPECT_TRUE(db.errors[0].contains("\"Warm\" was deleted in another program or instance")) << db.errors[0];
}

// A delete that fails is told by the library with its own reason, as a failed save is, and
// every failure with its own.
TEST_F(PresetDatabaseTest, FailedDeletesAreToldEachWithItsReason)
{
    writeStandardLibrary();
    TestDatabase db;
    EXPECT_EQ(db.deletePreset(db.entries[0]), 1);
    auto unknown = db.entries[1];
    unknown.filename = "Other.kqb";
    EXPECT_EQ(db.deletePreset(unknown), 1);
    ASSERT_EQ(db.errors.size(), 2) << db.errors.joinIntoString("|");
    EXPECT_EQ(db.errors[0], "The preset \"Grand Piano\" was not deleted: factory presets cannot be deleted");
    EXPECT_TRUE(db.errors[1].startsWith("The preset \"Warm\" was not deleted: it is no longer in the library"))
        << db.errors[1];
}
