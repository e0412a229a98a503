/*
 * Tests cUserFile, both through its own calls and through the readers and savers of the preset
 * database, preset files, settings, temperaments, velocity curves and the key file. POSIX calls
 * build what the file API cannot: FIFOs, folders and dangling links at data paths, symbolic links,
 * file modes, a second group and a read-only mount. Results are then checked with stat and lstat.
 * QuietDatabase collects messages instead of showing them, so a test can assert that none arose.
 * Each test runs in its own DataFolderSandbox.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/cAppEnvironment.h"
#include "plugin/userdata/cSettings.h"
#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/userdata/cVelocityCompander.h"
#include "support/DataFolderSandbox.h"
#include "support/Patience.h"

namespace
{
// Both show hooks append their text to errors; the callback passed with a report is never run.
class QuietDatabase : public PresetDatabase
{
public:
    juce::StringArray errors;

protected:
    void showError(const juce::String& message) override { errors.add(message); }
    void showReport(const juce::String& report, std::function<void()>) override { errors.add(report); }
};

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// stat follows links, so for a link this gives the target's permission bits; it gives 0 when stat
// fails.
unsigned modeOf(const juce::File& file)
{
    struct stat info {};
    return ::stat(pathOf(file).c_str(), &info) == 0 ? (info.st_mode & 0777) : 0u;
}

// lstat examines the link itself rather than its target, so this is true even for a dangling link.
bool isLink(const juce::File& file)
{
    struct stat info {};
    return ::lstat(pathOf(file).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The soundId attribute marks which save a tree came from, so a later read can tell whose bytes it
// got.
std::unique_ptr<juce::XmlElement> makeTree(int soundId)
{
    auto tree = std::make_unique<juce::XmlElement>(Parameters::treeId);
    tree->setAttribute("soundId", soundId);
    return tree;
}

enum class Special
{
    fifo,
    folder,
    danglingLink
};

// Whatever is at the path is removed first, so one path can take each kind in turn. The dangling
// link points to the path plus ".nowhere", which nothing creates.
void makeSpecial(const juce::File& file, Special kind)
{
    file.getParentDirectory().createDirectory();
    file.deleteRecursively();
    const auto path = pathOf(file);
    if (kind == Special::fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    else if (kind == Special::folder)
        ASSERT_TRUE(file.createDirectory());
    else
        ASSERT_EQ(::symlink((path + ".nowhere").c_str(), path.c_str()), 0);
}
}

// A FIFO, a folder or a link to nothing at any user-file path: every reader gives nothing, says
// why in the log and returns at once (a FIFO is never opened waiting for a writer).
TEST(cUserFile, SpecialFilesAtUserPathsAreRefusedWithoutWaiting)
{
    DataFolderSandbox sandbox;
    const auto user = sandbox.getUserRoot();
    struct Reader
    {
        const char* what;
        juce::File file;
        // True when the reader gave nothing.
        std::function<bool()> read;
    };
    // Each reader builds a fresh object and reads the file at its own path. For the database,
    // constructing QuietDatabase is the read, and an empty entries list counts as giving nothing.
    const Reader readers[] = {
        { "preset database", user.getChildFile("Preset/presets.kqdb"),
          [] { QuietDatabase db; return db.entries.isEmpty(); } },
        { "preset file", user.getChildFile("Preset/Warm.kqb"),
          [] {
              QuietDatabase db;
              PresetEntry record;
              record.type = PresetEntry::user;
              record.filename = "Warm.kqb";
              return db.readPresetFile(record) == nullptr;
          } },
        { "settings", user.getChildFile("Setting/settings.xml"),
          [] { cSettings settings; return settings.load() == 255; } },
        { "temperament", user.getChildFile("Temperament/temperament_user_1.xml"),
          [] {
              cTemperament temperament;
              cTemperament::Tuning tuning {};
              return temperament.loadFile(temperament.getUserFileName(23), tuning) == 255;
          } },
        { "velocity curve", user.getChildFile("Velocity Curve/velocity_curve_user_1.xml"),
          [] {
              cVelocityCompander compander;
              cVelocityCompander::Curve curve {};
              return compander.loadFile(compander.getUserFileName(21), curve) == 255;
          } },
        { "key file", user.getChildFile("Setting/environment.xml"),
          [] { return cAppEnvironment::readChatApiKey(cAppEnvironment::getConfigFile()).isEmpty(); } },
    };
    for (const auto& reader : readers)
    {
        for (auto kind : { Special::fifo, Special::folder, Special::danglingLink })
        {
            SCOPED_TRACE(std::string(reader.what) + " as " + std::to_string(static_cast<int>(kind)));
            makeSpecial(reader.file, kind);
            testing::internal::CaptureStderr();
            // The read runs on another thread, so a reader blocked opening a FIFO cannot stall the
            // wait; wait_for gives it kPatienceMs.
            auto done = std::async(std::launch::async, reader.read);
            const bool returned = done.wait_for(std::chrono::milliseconds(testsupport::kPatienceMs)) == std::future_status::ready;
            if (!returned)
            {
                // Release a reader blocked in open() so that the test can end.
                const int fd = ::open(pathOf(reader.file).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            const bool gaveNothing = done.get();
            const auto log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(returned) << "the reader waited on the special file";
            EXPECT_TRUE(gaveNothing);
            // Only the part of the path below the user root is searched for, for example
            // "/Preset/presets.kqdb".
            EXPECT_NE(log.find(pathOf(reader.file).substr(pathOf(user).size())), std::string::npos)
                << "no log line names the file: " << log;
            // deleteRecursively clears a FIFO or a folder, and unlink also removes a dangling
            // link.
            reader.file.deleteRecursively();
            ::unlink(pathOf(reader.file).c_str());
        }
    }
}

// A save keeps the protection of the file it replaces and writes through a symbolic link to its
// target, atomically there: a synced or private library stays as it was set up.
// A lock that cannot be taken says why: on a read-only file system no lock file can be made there
// (not that none is there); in a folder that is gone, that nothing is there.
TEST(cUserFile, ALockThatCannotBeTakenSaysWhy)
{
    DataFolderSandbox sandbox;
    const auto readOnly = sandbox.getUserRoot().getChildFile("read-only");
    ASSERT_TRUE(readOnly.createDirectory().wasOk());
    // Mounting needs privileges the test may lack, so without them the test is skipped rather than
    // failed.
    if (::mount("q7r-read-only", readOnly.getFullPathName().toRawUTF8(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    struct Case
    {
        juce::File lockFile;
        const char* why;
    };
    for (const auto& c : { Case { readOnly.getChildFile(".presets.lock"), "no lock file can be created there: Read-only file system" },
                           Case { sandbox.getUserRoot().getChildFile("gone").getChildFile(".presets.lock"),
                                  "No such file or directory" } })
    {
        // The second case's parent folder "gone" is never created, so the reason differs from the
        // read-only case.
        const cUserFile::ScopedLock lock(c.lockFile, 0);
        EXPECT_FALSE(lock.isLocked());
        EXPECT_EQ(lock.getReason(), juce::String(c.why)) << c.lockFile.getFullPathName();
    }
    ::umount2(readOnly.getFullPathName().toRawUTF8(), MNT_DETACH);
}

TEST(cUserFile, SavesKeepModeAndWriteThroughLinks)
{
    DataFolderSandbox sandbox;
    const auto presets = sandbox.getUserRoot().getChildFile("Preset");
    const auto synced = sandbox.getRoot().getChildFile("synced");
    synced.createDirectory();
    presets.createDirectory();

    // The database is a link into the synced folder and private there; one preset file is too.
    const auto databaseTarget = DataFolderSandbox::writeText(
        synced.getChildFile("presets.kqdb"), R"({"presets":[{"name":"Warm","filename":"Warm.kqb"}]})");
    ASSERT_EQ(::chmod(pathOf(databaseTarget).c_str(), 0600), 0);
    const auto database = presets.getChildFile("presets.kqdb");
    // The relative link must climb four levels from the Preset folder to reach the sandbox's
    // synced folder, which the next assertion confirms; the Warm link below is absolute.
    ASSERT_EQ(::symlink("../../../../synced/presets.kqdb", pathOf(database).c_str()), 0);
    ASSERT_TRUE(database.existsAsFile()) << "the relative link resolves";
    const auto warmTarget = synced.getChildFile("Warm.kqb");
    ASSERT_TRUE(makeTree(1)->writeTo(warmTarget));
    ASSERT_EQ(::chmod(pathOf(warmTarget).c_str(), 0600), 0);
    const auto warm = presets.getChildFile("Warm.kqb");
    ASSERT_EQ(::symlink(pathOf(warmTarget).c_str(), pathOf(warm).c_str()), 0);

    QuietDatabase db;
    ASSERT_EQ(db.entries.size(), 1);
    PresetEntry added;
    added.name = "Added";
    added.filename = "Added";
    // A false return means the save succeeded, which the empty error list then confirms.
    ASSERT_FALSE(db.addPreset(added, *makeTree(2)));
    auto changed = db.entries[0];
    changed.description = "overwritten";
    ASSERT_FALSE(db.overwritePreset(changed, *makeTree(3)));
    EXPECT_TRUE(db.errors.isEmpty()) << db.errors.joinIntoString("|");

    EXPECT_TRUE(isLink(database)) << "the link to the synced library is kept";
    EXPECT_TRUE(isLink(warm));
    EXPECT_EQ(modeOf(databaseTarget), 0600u);
    EXPECT_EQ(modeOf(warmTarget), 0600u);
    EXPECT_TRUE(databaseTarget.loadFileAsString().contains("Added"));
    EXPECT_TRUE(databaseTarget.loadFileAsString().contains("overwritten"));
    EXPECT_EQ(juce::parseXML(warmTarget)->getIntAttribute("soundId"), 3);
    // A newly created preset file only needs owner read and write; other bits are not checked.
    EXPECT_EQ(modeOf(presets.getChildFile("Added.kqb")) & 0600u, 0600u);

    // A plain file keeps its own mode, whatever it is.
    const auto settings = cSettings::getFile();
    cSettings first;
    ASSERT_EQ(first.save(), 0);
    // Each mode is set on the existing file before a fresh save, and the save must leave exactly
    // that mode.
    for (unsigned mode : { 0600u, 0640u, 0664u })
    {
        ASSERT_EQ(::chmod(pathOf(settings).c_str(), mode), 0);
        cSettings again;
        again.setUpdateCheck(false);
        ASSERT_EQ(again.save(), 0);
        EXPECT_EQ(modeOf(settings), mode);
    }
    // No temporary file is left anywhere.
    for (const auto& folder : { presets, synced, settings.getParentDirectory() })
        EXPECT_TRUE(folder.findChildFiles(juce::File::findFiles, false, ".q7r-*").isEmpty());
}

TEST(cUserFile, ReplaceRefusesSpecialTargetsAndCopiesAreKeptOnce)
{
    DataFolderSandbox sandbox;
    const auto folder = sandbox.getRoot();
    const auto fifo = folder.getChildFile("fifo");
    makeSpecial(fifo, Special::fifo);
    juce::String why;
    // The refusal reason names the FIFO, and the FIFO itself is left untouched.
    EXPECT_FALSE(cUserFile::replace(fifo, "x", 1, &why));
    EXPECT_TRUE(why.contains("FIFO")) << why;
    struct stat info {};
    ASSERT_EQ(::lstat(pathOf(fifo).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left where it was";

    const auto file = DataFolderSandbox::writeText(folder.getChildFile("data"), "first");
    const auto copy = cUserFile::keepCopy(file, "damaged");
    EXPECT_EQ(copy.getFileName(), "data.damaged");
    // A second copy of unchanged bytes returns the existing copy, which is private (0600). After
    // the contents change, the next copy takes the suffix "-2", and the first copy keeps the old
    // bytes.
    EXPECT_EQ(cUserFile::keepCopy(file, "damaged"), copy) << "the same bytes are not copied twice";
    EXPECT_EQ(modeOf(copy), 0600u);
    ASSERT_TRUE(cUserFile::replace(file, "second", 6));
    EXPECT_EQ(cUserFile::keepCopy(file, "damaged").getFileName(), "data.damaged-2");
    EXPECT_EQ(copy.loadFileAsString(), "first");

    // A limit of 3 against the six-byte file gives tooLarge; a path with nothing there gives
    // missing.
    const auto large = cUserFile::read(file, 3);
    EXPECT_EQ(large.status, cUserFile::ReadStatus::tooLarge);
    EXPECT_EQ(cUserFile::read(folder.getChildFile("none")).status, cUserFile::ReadStatus::missing);
}

// A rewrite keeps the group of the file it replaces (a library shared through a group stays
// shared); a group the user may give is given, whoever the user is.
TEST(cUserFile, ReplaceKeepsTheGroup)
{
    DataFolderSandbox sandbox;
    const auto file = DataFolderSandbox::writeText(sandbox.getRoot().getChildFile("shared.kqb"), "first");
    // A supplementary group other than the effective one is picked. As root, any group can be
    // given, so 29 or 30 is chosen, whichever differs from the effective group.
    gid_t groups[64] = {};
    const int count = ::getgroups(64, groups);
    gid_t other = ::getegid();
    for (int i = 0; i < count; ++i)
        if (groups[i] != ::getegid())
            other = groups[i];
    if (::geteuid() == 0)
        other = ::getegid() == 29 ? 30 : 29;
    if (other == ::getegid())
        GTEST_SKIP() << "the user is in no second group";
    ASSERT_EQ(::chown(pathOf(file).c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(pathOf(file).c_str(), 0660), 0);
    ASSERT_TRUE(cUserFile::replace(file, "second", 6));
    struct stat info {};
    ASSERT_EQ(::stat(pathOf(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, other);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(file.loadFileAsString(), "second");
}

// What is not a regular file at a path that other code opens itself is moved aside without
// being opened; a regular file, a link to one or nothing stays as it is.
TEST(cUserFile, SetsAsideWhatIsNotARegularFile)
{
    DataFolderSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile("state.settings");
    // The folder case gets "-2" because the FIFO already took the plain ".not-a-file" name; the
    // link below gets "-3".
    for (auto kind : { Special::fifo, Special::folder })
    {
        makeSpecial(file, kind);
        const auto aside = cUserFile::setAsideUnlessRegular(file, "not-a-file");
        EXPECT_EQ(aside.getFileName(), kind == Special::fifo ? "state.settings.not-a-file" : "state.settings.not-a-file-2");
        EXPECT_FALSE(file.exists() || isLink(file));
    }
    // A link to a FIFO moves as the link.
    const auto fifo = sandbox.getRoot().getChildFile("elsewhere");
    makeSpecial(fifo, Special::fifo);
    ASSERT_EQ(::symlink(pathOf(fifo).c_str(), pathOf(file).c_str()), 0);
    EXPECT_EQ(cUserFile::setAsideUnlessRegular(file, "not-a-file").getFileName(), "state.settings.not-a-file-3");
    EXPECT_TRUE(isLink(sandbox.getRoot().getChildFile("state.settings.not-a-file-3")));

    // With nothing at the path, or a dangling link there, nothing is moved and an empty File comes
    // back; the dangling link is removed by hand afterwards.
    EXPECT_EQ(cUserFile::setAsideUnlessRegular(file, "not-a-file"), juce::File()) << "nothing there";
    makeSpecial(file, Special::danglingLink);
    EXPECT_EQ(cUserFile::setAsideUnlessRegular(file, "not-a-file"), juce::File());
    ::unlink(pathOf(file).c_str());
    DataFolderSandbox::writeText(file, "<PROPERTIES/>");
    // A regular file is left in place with its contents unchanged.
    EXPECT_EQ(cUserFile::setAsideUnlessRegular(file, "not-a-file"), juce::File());
    EXPECT_EQ(file.loadFileAsString(), "<PROPERTIES/>");
}

// Names near the file-system limit store (shortened where need be, still unique) and load back.
TEST(cUserFile, LongPresetNamesStoreUnderUniqueFileNames)
{
    DataFolderSandbox sandbox;
    QuietDatabase db;
    const auto ascii = juce::String::repeatedString("a", 245);
    // Two hundred copies of a two-byte UTF-8 character make a 400-byte stem, past the 255-byte
    // limit that each stored name must meet.
    const auto wide = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa4"), 200);
    juce::StringArray files;
    // The first two stems are identical, so the second file name must be made unique. The last
    // stem differs only by one byte past the point where the first is shortened.
    for (const auto& stem : { ascii, ascii, wide, ascii + "b" })
    {
        PresetEntry record;
        // Names are one per preset; the file names are what may collide.
        record.name = stem + juce::String(files.size());
        record.filename = stem + ".kqb";
        // addPreset rewrites record.filename to the name it stored, which the checks below read.
        // The tree's soundId is the preset's position, so each read-back can be matched to its own
        // save.
        ASSERT_FALSE(db.addPreset(record, *makeTree(files.size()))) << db.errors.joinIntoString("|");
        EXPECT_LE(record.filename.getNumBytesAsUTF8(), 255u);
        EXPECT_FALSE(files.contains(record.filename));
        files.add(record.filename);
        auto loaded = db.readPresetFile(record);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getIntAttribute("soundId"), files.size() - 1);
    }
    // The first stem is cut to maxStemBytes bytes before ".kqb" is added.
    EXPECT_EQ(files[0], ascii.substring(0, PresetDatabase::maxStemBytes) + ".kqb");
    EXPECT_TRUE(db.errors.isEmpty());
}
