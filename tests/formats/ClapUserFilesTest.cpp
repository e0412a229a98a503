// The product's CLAP file, loaded as a host does, with the musician's files in its data folders
// and saved states of any size: the time it takes to read and write them grows with their size,
// a state that cannot be taken is refused before the bulk of it is read, and whatever the
// library holds, the host can save.
#include "ClapProductModule.h"
#include "ClapTestHost.h"
#include "plugin/cPluginPath.h"
#include "support/HostileXml.h"
#include "support/LibraryFileWatch.h"
#include "support/OtherProgramsLock.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
using clapProduct::module;
using clapTest::ByteStream;
using clapTest::Instance;
using hostileXml::framed;
using hostileXml::repeat;

class ClapUserFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(module().factory, nullptr) << dlerror(); }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plug-in's state as a host saves it, taking every byte it is handed; empty when the save
// answered false.
std::string saveWhole(Instance& instance)
{
    std::string bytes;
    clap_ostream_t os{ &bytes, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                          static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(b), n);
                          return static_cast<int64_t>(n);
                      } };
    if (!instance.state->save(instance.plugin, &os))
        return {};
    return bytes;
}

bool load(Instance& instance, const std::string& bytes)
{
    ByteStream in;
    in.bytes.assign(bytes.begin(), bytes.end());
    in.chunk = 1 << 20;
    return instance.state->load(instance.plugin, &in.is);
}

// A host's stream that hands out `head` and then more bytes for as long as it is read (up to
// `endless`, which no state reaches), counting what was read.
struct EndlessStream
{
    std::string head;
    uint64_t endless = 64u * 1024 * 1024;
    uint64_t read = 0;
    clap_istream_t is{ this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                          auto& self = *static_cast<EndlessStream*>(s->ctx);
                          const uint64_t n = std::min(size, self.endless - self.read);
                          auto* out = static_cast<char*>(buffer);
                          for (uint64_t i = 0; i < n; ++i, ++self.read)
                              out[i] = self.read < self.head.size() ? self.head[self.read] : 'x';
                          return static_cast<int64_t>(n);
                      } };
};

juce::File settingsFile()
{
    return cPluginPath().getPath(cPluginPath::kUserSetting).getChildFile("settings.xml");
}

void removeSettings()
{
    for (const auto& file : settingsFile().getParentDirectory().findChildFiles(juce::File::findFiles, false, "settings.xml*"))
        file.deleteFile();
}

// A settings file the outline check refuses is read by the salvage scan in every instance a host
// creates. The forms that once made that scan search the rest of the file at each tag (end tags
// that close no open element, declarations without an internal subset) cost no more than a
// damaged file of the same size and shape; and the file is set aside once, its copy kept, so
// that the next instance reads a whole one.
TEST_F(ClapUserFiles, ADamagedSettingsFileCostsItsSizeOnceAndIsSetAside)
{
    removeSettings();
    // The time a host waits for an instance over the file.
    const auto create = [](const std::string& text) {
        settingsFile().replaceWithData(text.data(), text.size());
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        double seconds = 0.0;
        {
            Instance instance(module().factory);
            seconds = secondsSince(start);
            EXPECT_TRUE(instance.ready());
        }
        testing::internal::GetCapturedStderr();
        return seconds;
    };
    for (const auto& c : hostileXml::damagedSettings(1024 * 1024))
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.slow.size(), c.plain.size());
        double slow = std::numeric_limits<double>::max();
        double plain = std::numeric_limits<double>::max();
        for (int round = 0; round < 2; ++round)
        {
            slow = std::min(slow, create(c.slow));
            plain = std::min(plain, create(c.plain));
        }
        std::printf("%s: %.3f s, plain damage of the same size %.3f s\n", c.name.c_str(), slow, plain);
        EXPECT_LT(slow, plain * 4.0);

        // Set aside by the instance that found it: its copy kept whole, a whole file in its place.
        removeSettings();
        create(c.slow);
        juce::MemoryBlock copy;
        EXPECT_TRUE(settingsFile().getSiblingFile("settings.xml.damaged").loadFileAsData(copy) && copy.toString().toStdString() == c.slow)
            << "no copy of the damaged file kept";
        juce::MemoryBlock now;
        settingsFile().loadFileAsData(now);
        // (The framework's own parser would not come back from the damaged text.)
        const auto xml = now.toString().toStdString() == c.slow ? nullptr : juce::parseXML(now.toString());
        EXPECT_TRUE(xml != nullptr && xml->hasTagName("settings")) << "the damaged file is still in place";
        if (xml != nullptr)
        {
            const auto* channel = xml->getChildByName("channel");
            EXPECT_EQ(channel != nullptr ? channel->getIntAttribute("value") : 0, 3);
        }
        removeSettings();
    }
}

// Another program holds the settings lock while the host creates an instance over a damaged
// settings file and a change kept at the last close: the instance cannot mend the file nor merge
// the change, and its settings thread waits its turn. The host destroys it at once: the destroy
// takes about as long as with the lock free (it once waited out the lock, twice), and the kept
// change is saved by the next instance once the lock is free.
TEST_F(ClapUserFiles, AnInstanceDestroyedWhileAnotherProgramHoldsTheSettingsLockReturnsPromptly)
{
    const auto kept = settingsFile().getSiblingFile("settings.xml.unsaved");
    const auto prepare = [&kept] {
        removeSettings();
        const std::string damaged = "<settings version=\"1.0\"><channel value=\"3\"/><updatecheck value=\"1\"/><broken";
        settingsFile().replaceWithData(damaged.data(), damaged.size());
        const std::string change = "<settings version=\"1.0\"><updatecheck value=\"0\"/></settings>";
        kept.replaceWithData(change.data(), change.size());
    };
    // The time the host waits for the destroy.
    const auto destroy = [&prepare](bool lockHeld) {
        prepare();
        std::optional<OtherProgramsLock> other;
        if (lockHeld)
        {
            other.emplace(settingsFile().getSiblingFile(".settings.lock"));
            EXPECT_TRUE(other->held());
        }
        testing::internal::CaptureStderr();
        std::optional<Instance> instance(std::in_place, module().factory);
        EXPECT_TRUE(instance->ready());
        const auto start = std::chrono::steady_clock::now();
        instance.reset();
        const double seconds = secondsSince(start);
        testing::internal::GetCapturedStderr();
        return seconds;
    };
    double held = std::numeric_limits<double>::max();
    double free = std::numeric_limits<double>::max();
    for (int round = 0; round < 3; ++round)
    {
        held = std::min(held, destroy(true));
        free = std::min(free, destroy(false));
    }
    std::printf("Destroy with another program holding the settings lock: %.3f s; with the lock free: %.3f s\n", held, free);
    // A close that waited for the lock would take its whole wait: under half of it cannot have
    // waited, however a loaded machine stretches the fast close.
    EXPECT_LT(held, std::max(free * 10.0, 1.0)); // the wait was 2 s

    // Lost nothing: the next instance, the lock free, saves the kept change over the mended file.
    destroy(true);
    ASSERT_TRUE(kept.existsAsFile()) << "the kept change is gone";
    testing::internal::CaptureStderr();
    {
        Instance next(module().factory);
        EXPECT_TRUE(next.ready());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (kept.exists() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(kept.exists()) << "the kept change was not saved";
    const auto xml = juce::parseXML(settingsFile());
    ASSERT_TRUE(xml != nullptr && xml->hasTagName("settings")) << settingsFile().loadFileAsString();
    const auto* updateCheck = xml->getChildByName("updatecheck");
    EXPECT_EQ(updateCheck != nullptr ? updateCheck->getIntAttribute("value", -1) : -1, 0) << settingsFile().loadFileAsString();
    removeSettings();
}

// A state of many preset tags saves in a time that grows with its size: as fast as a state of as
// many bytes and elements in its parameter tree.
TEST_F(ClapUserFiles, SavingAStateTakesTimeInProportionToItsTags)
{
    constexpr int kTags = 20000;
    const std::string record = "<preset_data name=\"A\" filename=\"none.kqb\" type=\"1\">";
    const std::string tagged = "<data><TAVU_Parameters></TAVU_Parameters>" + record + "<tags_data>" + repeat("<tag name=\"t\"/>", kTags)
                               + "</tags_data></preset_data></data>";
    const std::string plain = "<data><TAVU_Parameters>" + repeat("<TAG name=\"t\"/>", kTags) + "</TAVU_Parameters>" + record
                              + "<tags_data></tags_data></preset_data></data>";
    ASSERT_EQ(tagged.size(), plain.size());
    const auto saveTime = [](const std::string& text) {
        Instance instance(module().factory);
        EXPECT_TRUE(instance.ready());
        EXPECT_TRUE(load(instance, framed(text)));
        double best = std::numeric_limits<double>::max();
        for (int round = 0; round < 3; ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(saveWhole(instance).empty());
            best = std::min(best, secondsSince(start));
        }
        return best;
    };
    const double tags = saveTime(tagged);
    const double tree = saveTime(plain);
    std::printf("%d tags saved in %.3f s, as many elements in the tree in %.3f s\n", kTags, tags, tree);
    // Tens of milliseconds each on a loaded machine: a wide bound, far below the square's
    // (hundreds of times the tree's at this size).
    EXPECT_LT(tags, tree * 20.0);
}

// A state is read no further than its framing says: a framing that states a length beyond what
// a state holds, or none at all, is refused after its first bytes; a state followed by more
// bytes is taken without reading them.
TEST_F(ClapUserFiles, AStateStreamIsReadNoFurtherThanItsFramingSays)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const std::string saved = saveWhole(a);
    ASSERT_GT(saved.size(), 9u);
    struct Case
    {
        const char* name;
        std::string head;
        bool taken;
        uint64_t mostRead;
    };
    const Case cases[] = {
        { "a length beyond what a state holds", framed("", 0x7fffffff).substr(0, 8), false, 8 },
        { "a length of 17 MB", framed("", 17 * 1024 * 1024).substr(0, 8), false, 8 },
        { "a length of nothing", framed("", 0).substr(0, 8), false, 8 },
        { "no framing", "PK\x03\x04 not a state", false, 8 },
        { "text without end after its length", framed("", 100).substr(0, 8), false, 8 + 100 + 1 },
        { "a saved state followed by more", saved, true, saved.size() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EndlessStream in;
        in.head = c.head;
        testing::internal::CaptureStderr();
        EXPECT_EQ(a.state->load(a.plugin, &in.is), c.taken);
        const auto log = testing::internal::GetCapturedStderr();
        EXPECT_LE(in.read, c.mostRead);
        if (!c.taken)
        {
            EXPECT_NE(log.find("Saved state refused"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(saveWhole(a), saved);
}

// A state the host's stream does not hand over whole, or whose framing is wrong, is refused with
// one log line that says what is wrong with it: an empty stream, a read that fails or answers more
// than was asked, a state cut short, text that goes on past its stated length, a length negative,
// of nothing or beyond any state (in sizes a reader takes in).
TEST_F(ClapUserFiles, AStateRefusedByItsFramingSaysWhy)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const std::string saved = saveWhole(a);
    ASSERT_GT(saved.size(), 9u);
    const auto text = saved.substr(8);
    const auto stated = static_cast<juce::int64>(text.size()) + 1000;
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string told;
        size_t failAt = SIZE_MAX; // the stream's read fails from here on
        bool overReport = false;  // its read answers more than was asked
        bool noRead = false;      // the stream has no read function at all
    };
    const Case cases[] = {
        { "an empty stream", "", "the host's stream holds nothing" },
        { "a stream without a read", saved, "the host gave no stream to read it from", SIZE_MAX, false, true },
        { "a read that fails", saved, "the host's stream could not be read (a read failed after 4104 bytes of it)", 4096 },
        { "a read that answers more than asked", saved,
          "the host's stream answered a read of 8 bytes with 9", SIZE_MAX, true },
        { "a length the stream ends before", framed(text, stated),
          "it is cut short: its framing says " + std::to_string(stated) + " bytes of text follow, but the state ends after "
              + std::to_string(text.size()) + " of them" },
        { "text that goes on past its length", framed(text, 100),
          "its framing says 100 bytes of text follow, but the text goes on past them (the state is longer than its framing says)" },
        { "a negative length", framed(text, 0xfffffffbLL), "its framing states a negative length of text (-5 bytes)" },
        { "a length beyond any state", framed(text, 0x7fffffff),
          "its framing states 2048 MiB - 1 byte of text (2147483647 bytes), more than the 16 MiB a state may hold" },
        { "a length just beyond any state", framed(text, 16 * 1024 * 1024 + 1),
          "its framing states 16 MiB + 1 byte of text (16777217 bytes), more than the 16 MiB a state may hold" },
        { "a length a KiB beyond any state", framed(text, 16 * 1024 * 1024 + 1024),
          "its framing states 16 MiB + 1 KiB of text (16778240 bytes), more than the 16 MiB a state may hold" },
        { "a length of nothing", framed(text, 0), "its framing states no text at all" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ByteStream in;
        in.bytes.assign(c.bytes.begin(), c.bytes.end());
        in.chunk = 1 << 20;
        in.failAt = c.failAt;
        in.overReport = c.overReport;
        if (c.noRead)
            in.is.read = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(a.state->load(a.plugin, &in.is));
        const auto log = testing::internal::GetCapturedStderr();
        const auto line = log.find("Saved state refused: " + c.told + "; the sound stays as it was");
        EXPECT_NE(line, std::string::npos) << log;
        // Told once, on one line.
        if (line != std::string::npos)
        {
            EXPECT_EQ(log.find("Saved state refused", line + 1), std::string::npos) << log;
        }
    }
    EXPECT_EQ(saveWhole(a), saved);
}

// Each preset tag of a state that cannot be read (its base64 not text, no name at all) is
// left out and told by its place, the first few of them on one line with their count; the tags
// that can be read are kept.
TEST_F(ClapUserFiles, EachTagThatCannotBeReadIsLeftOutAndTold)
{
    struct Case
    {
        const char* name;
        std::string tags;
        std::vector<std::string> kept;
        std::string told; // empty: nothing
    };
    const auto encoded = [](const std::string& text) {
        return "<tag name-base64=\"" + juce::Base64::toBase64(text.data(), text.size()).toStdString() + "\"/>";
    };
    std::string halfBad;
    std::vector<std::string> halfKept;
    for (int i = 0; i < 10; ++i)
    {
        halfBad += i % 2 != 0 ? std::string("<tag name-base64=\"!!!\"/>") : encoded("tag" + std::to_string(i));
        if (i % 2 == 0)
            halfKept.push_back("tag" + std::to_string(i));
    }
    const Case cases[] = {
        { "every other base64 not text", halfBad, halfKept,
          "5 of 10 tags left out: tags 2, 4, 6, 8, 10 (its name-base64: not base64 as it is written)" },
        { "nameless tags", "<tag/><tag name=\"kept\"/><tag/>", { "kept" }, "2 of 3 tags left out: tags 1, 3 (no name)" },
        { "a bad one among nameless ones", "<tag/><tag name-base64=\"YWIAY2Q=\"/><tag/><tag name=\"kept\"/>", { "kept" },
          "3 of 4 tags left out: tags 1, 3 (no name); tag 2 (its name-base64: it holds a NUL)" },
        { "more left out than are named", repeat("<tag/>", 7) + "<tag name=\"last\"/>", { "last" },
          "7 of 8 tags left out: tags 1, 2, 3, 4, 5 (no name); ..." },
        { "all readable", "<tag name=\"a\"/>" + encoded("b"), { "a", "b" }, "" },
    };
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(a, framed("<data><TAVU_Parameters/><preset_data name=\"A\" filename=\"none.kqb\" type=\"1\"><tags_data>"
                                   + c.tags + "</tags_data></preset_data></data>")));
        const auto log = testing::internal::GetCapturedStderr();
        if (c.told.empty())
            EXPECT_EQ(log.find("left out"), std::string::npos) << log;
        else
            EXPECT_NE(log.find("Saved state: the preset's " + c.told + "\n"), std::string::npos) << log;
        const auto xml = juce::parseXML(juce::String::fromUTF8(saveWhole(a).c_str() + 8));
        ASSERT_NE(xml, nullptr);
        std::vector<std::string> saved;
        if (const auto* record = xml->getChildByName("preset_data"))
            if (const auto* tags = record->getChildByName("tags_data"))
                for (const auto* tag : tags->getChildIterator())
                    saved.push_back(tag->getStringAttribute("name").toStdString());
        EXPECT_EQ(saved, c.kept);
    }
}

// A text of the preset record written in base64 that does not decode to text (not base64 as it is
// written, its padding missing, bytes that are not UTF-8, a NUL inside) is not taken silently: the
// log names it, and the record keeps no part of it.
TEST_F(ClapUserFiles, ARecordTextInBase64ThatDoesNotDecodeIsTold)
{
    struct Case
    {
        const char* name;
        const char* encoded;
        const char* taken; // the name the next save writes, or nullptr when it is told
    };
    const Case cases[] = {
        { "base64 of text", "YWJj", "abc" },
        { "not base64", "!!!!", nullptr },
        { "padding missing", "YWI", nullptr },
        { "padding inside", "YQ==YWJj", nullptr },
        { "bytes that are not UTF-8", "//4=", nullptr },
        { "a NUL inside", "YWIAY2Q=", nullptr },
    };
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(a, framed(std::string("<data><TAVU_Parameters/><preset_data name-base64=\"") + c.encoded
                                   + "\" filename=\"none.kqb\" type=\"1\"/></data>")));
        const auto log = testing::internal::GetCapturedStderr();
        const auto saved = saveWhole(a);
        if (c.taken != nullptr)
        {
            EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
            EXPECT_NE(saved.find(std::string(" name=\"") + c.taken + "\""), std::string::npos);
        }
        else
        {
            EXPECT_NE(log.find("Saved state: the preset's name cannot be read (name-base64: "), std::string::npos) << log;
            EXPECT_NE(saved.find(" name=\"\""), std::string::npos);
        }
    }
}

// A preset whose notes are more than a state holds (17 MB) is selected: the host can save, the
// notes staying in the library, and a restore finds them there: the restored instance saves the
// same state again. The restore finds the preset by its id wherever the library has moved it
// since, by its file name where the state names no id; where the library no longer holds it
// (deleted, or another preset in its file) the notes stay out and the musician is told.
TEST_F(ClapUserFiles, AStateLeavesNotesItCannotCarryInTheLibrary)
{
    const auto folder = cPluginPath().getPath(cPluginPath::kUserPreset);
    const auto library = folder.getChildFile("presets.kqdb");
    ASSERT_FALSE(library.exists()) << "a library is there already";
    const std::string id = "0123456789abcdef0123456789abcdef";
    const auto record = [&id](const std::string& name, const std::string& file, const std::string& notes,
                              const std::string& recordId) {
        return "{\"name\": \"" + name + "\", \"filename\": \"" + file + "\", \"author\": \"me\", \"description\": \""
               + notes + "\", \"tags\": \"long, notes\", \"id\": \"" + recordId + "\"}";
    };
    const auto writeLibrary = [&](const std::string& records) {
        return library.replaceWithText("{\"presets\": [" + records + "]}");
    };
    ASSERT_TRUE(writeLibrary(record("Long Notes", "Long.kqb", repeat("notes ", 17 * 1024 * 1024 / 6), id)));
    ASSERT_TRUE(folder.getChildFile("Long.kqb").replaceWithText("<TAVU_Parameters/>"));
    std::string saved;
    {
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        testing::internal::CaptureStderr();
        saved = saveWhole(a);
        const auto log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(saved.empty()) << log;
        EXPECT_LT(saved.size(), 1024u * 1024u);
        EXPECT_NE(saved.find("Long Notes"), std::string::npos);
        EXPECT_NE(saved.find("in-library=\"description"), std::string::npos);

        Instance b(module().factory);
        ASSERT_TRUE(b.ready());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(b, saved));
        EXPECT_EQ(saveWhole(b), saved);
        const auto restoreLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(restoreLog.find("Saved state"), std::string::npos) << restoreLog;
    }

    // The same state restored over the library as the musician changed it since.
    auto withoutId = saved.substr(8);
    const auto idAt = withoutId.find(" id=\"" + id + "\"");
    ASSERT_NE(idAt, std::string::npos);
    withoutId = framed(withoutId.erase(idAt, 6 + id.size()));
    const std::string otherId = "fedcba9876543210fedcba9876543210";
    struct Case
    {
        const char* name;
        std::string records;
        bool olderState;   // saved before states named their preset's id
        const char* taken; // the file whose notes come back, or nullptr when it is told
        std::vector<std::string> files;
    };
    const Case cases[] = {
        { "moved to another file", record("Long Notes", "Moved.kqb", "moved notes", id), false, "Moved.kqb", { "Moved.kqb" } },
        { "moved, another preset in its file",
          record("Other", "Long.kqb", "other notes", otherId) + ", " + record("Long Notes", "Moved.kqb", "moved notes", id),
          false, "Moved.kqb", { "Long.kqb", "Moved.kqb" } },
        { "renamed in its file", record("Renamed", "Long.kqb", "moved notes", id), false, "Long.kqb", { "Long.kqb" } },
        { "deleted", "", false, nullptr, {} },
        { "another preset in its file", record("Other", "Long.kqb", "other notes", otherId), false, nullptr, { "Long.kqb" } },
        { "older state, found by file", record("Long Notes", "Long.kqb", "moved notes", otherId), true, "Long.kqb", { "Long.kqb" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeLibrary(c.records));
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.kqb"))
            file.deleteFile();
        for (const auto& file : c.files)
            ASSERT_TRUE(folder.getChildFile(file).replaceWithText("<TAVU_Parameters/>"));
        Instance b(module().factory);
        ASSERT_TRUE(b.ready());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load(b, c.olderState ? withoutId : saved));
        const auto log = testing::internal::GetCapturedStderr();
        const auto again = saveWhole(b);
        if (c.taken != nullptr)
        {
            EXPECT_EQ(log.find("Saved state"), std::string::npos) << log;
            EXPECT_NE(again.find("description=\"moved notes\""), std::string::npos) << again;
            EXPECT_NE(again.find(std::string("filename=\"") + c.taken + "\""), std::string::npos) << again;
        }
        else
        {
            EXPECT_NE(log.find("Preset library: The preset \"Long Notes\" whose description this project's state left "
                               "in the preset library"),
                      std::string::npos)
                << log;
            EXPECT_EQ(again.find("other notes"), std::string::npos) << again;
            EXPECT_NE(again.find("description=\"\""), std::string::npos) << again;
        }
    }
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        file.deleteRecursively();
}

// A first start on a library past its bound (preset records, then the rest of a sparse file
// past 256 MB): the host's create and init answer in a small part of the time the library takes
// to load and set aside; a state restored at once, the state saved after it, and a second
// instance made meanwhile all find the preset the state left its name, notes and tags with.
TEST_F(ClapUserFiles, AnInstanceAnswersAtOnceOnALibraryPastItsBoundAndLosesNoNotes)
{
    const auto folder = cPluginPath().getPath(cPluginPath::kUserPreset);
    const auto library = folder.getChildFile("presets.kqdb");
    ASSERT_FALSE(library.exists()) << "a library is there already";
    std::string records;
    for (int i = 0; i < 6; ++i)
    {
        const auto name = "Song " + std::to_string(i);
        records += std::string(i > 0 ? "," : "") + "{\"name\": \"" + name + "\", \"filename\": \"" + name
                   + ".kqb\", \"description\": \"Notes of " + name + "\", \"tags\": \"live, set\", \"id\": "
                   + "\"30d55e06-95e3-4f1a-8b7c-0000000000" + std::to_string(10 + i) + "\"}";
        ASSERT_TRUE(folder.getChildFile(name + ".kqb").replaceWithText("<TAVU_Parameters/>"));
    }
    ASSERT_TRUE(library.replaceWithText("{\"presets\": [" + records));
    ASSERT_EQ(::truncate(library.getFullPathName().toRawUTF8(), 256 * 1024 * 1024 + 1), 0);
    // As a host saved it with "Song 3" selected, its name, notes and tags left in the library.
    const auto state = framed("<data><preset_data filename=\"Song 3.kqb\" type=\"1\" favorite=\"no\" img=\"0\" color=\"0\" "
                              "id=\"30d55e0695e34f1a8b7c000000000013\" in-library=\"name description tags\"/></data>");
    const auto carries = [](const std::string& saved) {
        return saved.find("name=\"Song 3\"") != std::string::npos
               && saved.find("description=\"Notes of Song 3\"") != std::string::npos
               && saved.find("name=\"live\"") != std::string::npos;
    };

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    auto a = std::make_unique<Instance>(module().factory);
    const double made = secondsSince(start);
    ASSERT_TRUE(a->ready());
    Instance b(module().factory);
    ASSERT_TRUE(b.ready());
    EXPECT_TRUE(load(*a, state));
    const auto savedA = saveWhole(*a);
    const double loaded = secondsSince(start);
    EXPECT_TRUE(load(b, state));
    const auto savedB = saveWhole(b);
    a.reset();
    const auto log = testing::internal::GetCapturedStderr();
    std::printf("instance made in %.3f s, the library loaded in %.3f s\n", made, loaded);
    EXPECT_LT(made, loaded / 3) << "the host's thread waited for the library";
    EXPECT_TRUE(carries(savedA)) << savedA;
    EXPECT_TRUE(carries(savedB)) << savedB;
    EXPECT_EQ(log.find("is no longer there"), std::string::npos) << log;
    EXPECT_EQ(folder.getChildFile("presets.kqdb.kept").getSize(), 256 * 1024 * 1024 + 1);
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        file.deleteRecursively();
}

// A digest of a file's bytes, read a block at a time.
size_t digestOf(const juce::File& file)
{
    juce::FileInputStream in(file);
    std::string block(8 * 1024 * 1024, '\0');
    size_t digest = 0;
    for (;;)
    {
        const auto n = in.read(block.data(), static_cast<int>(block.size()));
        if (n <= 0)
            return digest;
        digest = digest * 1000003u ^ std::hash<std::string_view>()(std::string_view(block.data(), static_cast<size_t>(n)));
    }
}

// Preset `i` of a library of notes: a megabyte of them, in the library's compact form.
std::string recordOfNotes(int i)
{
    static const std::string notes = [] {
        std::string text;
        while (text.size() < 1024 * 1024)
            text += "Noten f\xc3\xbcr den Abend \xe2\x99\xaa, zweiter Satz ruhiger. ";
        return text;
    }();
    const auto name = "Song " + std::to_string(i);
    return std::string(i > 0 ? "," : "") + "{\"name\":\"" + name + "\",\"filename\":\"" + name
           + ".kqb\",\"tags\":\"live\",\"description\":\"" + notes + "\"}";
}

// `records` presets of notes.
void writeLibraryOfNotes(const juce::File& library, int records)
{
    juce::FileOutputStream out(library);
    ASSERT_TRUE(out.openedOk());
    out << "{\"presets\":[";
    for (int i = 0; i < records; ++i)
    {
        const auto record = recordOfNotes(i);
        out.write(record.data(), record.size());
    }
    out << "]}";
    out.flush();
    ASSERT_TRUE(out.getStatus().wasOk());
}

// A library of hundreds of megabytes, one read whole and one past the bound it is ever written
// with (read, then set aside with a new one written in its place), and one of tens of megabytes
// that another program rewrites longer as the load begins to read it, after the load learnt its
// size. The plug-in's reads of it and its writes of the new one are held where the test asks (a
// third into the read, in the grown text, at the first and at a later block of the write), as a
// slow disk or a loaded machine may hold any of them, and the host destroys the instance
// meanwhile: the load hears it there and goes no further (no read, write or flush after the one
// held), so the destroy returns, and nothing is lost: the library stays byte for byte as it was
// last written, no temporary file stays, and the next instance loads it. Read whole, grown or
// not, the text is read into one buffer, never copied on the way (a copy of hundreds of megabytes
// is a second or more that no close is heard in), and all of the grown text is read.
TEST_F(ClapUserFiles, AnInstanceDestroyedWhileALargeLibraryLoadsReturnsPromptlyAndLosesNothing)
{
    namespace watch = libraryFileWatch;
    // Whatever way the test ends, no later read is held.
    const struct Unwatch
    {
        ~Unwatch() { libraryFileWatch::stop(); }
    } unwatch;
    const auto folder = cPluginPath().getPath(cPluginPath::kUserPreset);
    const auto library = folder.getChildFile("presets.kqdb");
    const auto kept = folder.getChildFile("presets.kqdb.kept");
    const auto folderNow = [&folder] {
        juce::StringArray files;
        for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (file.getFileName() != ".presets.lock")
                files.add(file.getFileName() + " " + juce::String(file.getSize()));
        files.sort(false);
        return files.joinIntoString(", ");
    };
    const auto path = library.getFullPathName().toStdString();
    constexpr uint64_t MB = 1024 * 1024;
    // A hold's offset: past the size the library had before it grew.
    constexpr uint64_t kInItsGrowth = std::numeric_limits<uint64_t>::max();
    struct Moment
    {
        const char* what;
        watch::Hold hold;
        uint64_t from;
    };
    struct Case
    {
        const char* what;
        int records;
        // Records another program adds to its end as its load begins to read it.
        int grownBy;
        std::vector<Moment> moments;
    };
    const Case cases[] = {
        { "read whole", 200, 0, { { "at once", watch::Hold::none, 0 }, { "a third into its read", watch::Hold::read, 66 * MB } } },
        { "past the bound",
          260,
          0,
          { { "at once", watch::Hold::none, 0 },
            { "a third into its read", watch::Hold::read, 86 * MB },
            { "as the new library's write begins", watch::Hold::write, 0 },
            { "a third into the new library's write", watch::Hold::write, 64 * MB } } },
        { "grown as it is read", 24, 10, { { "as its grown text is read", watch::Hold::read, kInItsGrowth } } },
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto fresh = [&] {
            for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
                file.deleteRecursively();
            writeLibraryOfNotes(library, c.records);
        };
        fresh();
        // Written over its closing "]}": the records added, and the end again.
        const auto size = static_cast<uint64_t>(library.getSize());
        std::string growth;
        for (int i = c.records; i < c.records + c.grownBy; ++i)
            growth += recordOfNotes(i);
        if (!growth.empty())
            growth += "]}";
        // What the library holds once written last (grown, for the one another program grows).
        if (!growth.empty())
        {
            ASSERT_TRUE(watch::writeAt(path, size - 2, growth));
        }
        const auto digest = digestOf(library);
        // A whole load: the state save waits for it. Whether it read the text into one buffer.
        const auto loadWhole = [&](bool grows) {
            if (grows)
                fresh();
            watch::watch(path, watch::Hold::none, 0, size - 2, grows ? growth : std::string());
            {
                Instance loaded(module().factory);
                EXPECT_TRUE(loaded.ready());
                EXPECT_FALSE(saveWhole(loaded).empty());
            }
            EXPECT_TRUE(watch::state().growth.empty()) << "the library was not read";
            const auto seen = watch::state().moved;
            watch::stop();
            return !seen;
        };
        EXPECT_TRUE(loadWhole(!growth.empty())) << "the library's text was copied as it was read";

        for (const auto& moment : c.moments)
        {
            SCOPED_TRACE(std::string("destroyed ") + moment.what);
            if (kept.exists() || !growth.empty())
                fresh();
            const auto before = folderNow();
            watch::watch(path, moment.hold, moment.from == kInItsGrowth ? size + 1 : moment.from, size - 2, growth);
            double destroyedIn = 0;
            {
                Instance destroyed(module().factory);
                ASSERT_TRUE(destroyed.ready());
                if (moment.hold != watch::Hold::none)
                {
                    // A load that set the library aside went past without coming there.
                    ASSERT_TRUE(watch::waitForHold(10 * 60 * 1000, [&kept] { return kept.exists(); }))
                        << "the load never came there";
                }
                const auto start = std::chrono::steady_clock::now();
                destroyed.plugin->destroy(destroyed.plugin);
                destroyed.plugin = nullptr;
                destroyedIn = secondsSince(start);
            }
            const auto callsAfter = watch::state().callsAfter;
            const auto firstAfter = watch::state().firstAfter;
            const auto moved = watch::state().moved;
            watch::stop();
            std::printf("%s, destroyed %s: in %.3f s\n", c.what, moment.what, destroyedIn);
            EXPECT_EQ(callsAfter, 0) << "the load went on after the destroy: " << firstAfter;
            EXPECT_FALSE(moved) << "the library's text was copied as it was read, a copy no destroy is heard in";
            if (growth.empty())
            {
                EXPECT_EQ(folderNow(), before);
            }
            EXPECT_EQ(digestOf(library), digest) << "the library changed";
        }
        // The next instance loads it (and past the bound sets it aside, kept whole).
        EXPECT_TRUE(loadWhole(false)) << "the library's text was copied as it was read";
        if (kept.exists())
        {
            EXPECT_EQ(digestOf(kept), digest) << "the library kept aside changed";
        }
        // Grown, it was read whole each time: as a library that parses.
        const auto log = testing::internal::GetCapturedStderr();
        if (!growth.empty())
        {
            EXPECT_EQ(log.find("Preset database"), std::string::npos) << log;
        }
        testing::internal::CaptureStderr();
    }
    testing::internal::GetCapturedStderr();
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        file.deleteRecursively();
}
}
