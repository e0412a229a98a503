/*
 * Tests how cPluginPath resolves data folders and how cAppEnvironment holds its product constants,
 * chat key and service addresses. Most tests open a DataFolderSandbox first, which redirects the
 * factory and user roots so each test starts from empty folders. The system-folder test clears
 * that redirection before building its cPluginPath. Logging is checked by capturing stderr around
 * calls, and file permissions through POSIX stat, chmod and symlink on the key file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plugin/cAppEnvironment.h"
#include "plugin/cPluginPath.h"
#include "support/DataFolderSandbox.h"

namespace
{
// One row per kind given to getPath: which root it resolves under, the child folder name, and
// whether the call leaves that folder existing as a directory.
struct KindCase
{
    unsigned int kind;
    bool user;
    const char* folder;
    bool created;
};

// Kinds 0 and 1 resolve under the factory root and are not created; 2 to 5 resolve under the user
// root and are created; 6, 7 and the all-ones value resolve to the factory root itself. Example:
// kind 3 expects the user root's "Velocity Curve" folder to exist after the call.
const KindCase kKinds[] = {
    { 0, false, "Sound", false },
    { 1, false, "Preset", false },
    { 2, true, "Temperament", true },
    { 3, true, "Velocity Curve", true },
    { 4, true, "Preset", true },
    { 5, true, "Setting", true },
    { 6, false, "", false },
    { 7, false, "", false },
    { 0xFFFFFFFFu, false, "", false },
};
}

TEST(cPluginPath, KindsResolveBelowTheRedirectedRoots)
{
    for (const auto& c : kKinds)
    {
        // A fresh sandbox per row, so a folder made for one kind cannot satisfy a later row's
        // isDirectory check.
        DataFolderSandbox sandbox;
        const auto root = c.user ? sandbox.getUserRoot() : sandbox.getFactoryRoot();
        // An empty folder name means the kind expects the root itself.
        const auto expected = *c.folder != 0 ? root.getChildFile(c.folder) : root;

        const auto folder = cPluginPath().getPath(c.kind);

        EXPECT_EQ(folder, expected) << "kind " << c.kind;
        EXPECT_EQ(folder.isDirectory(), c.created) << "kind " << c.kind;
        // Even the factory root must not exist afterwards, so resolving a factory kind creates
        // nothing on disk.
        if (!c.user)
        {
            EXPECT_FALSE(sandbox.getFactoryRoot().exists()) << "kind " << c.kind << " created a factory folder";
        }
    }
}

TEST(cPluginPath, UserFolderIsCreatedOnceAndReturnedAgain)
{
    DataFolderSandbox sandbox;
    cPluginPath path;
    const auto first = path.getPath(cPluginPath::kUserPreset);
    // The marker lives inside the created folder; if the second lookup recreated or emptied the
    // folder, it would be gone.
    juce::File marker = first.getChildFile("kept.txt");
    ASSERT_TRUE(marker.create().wasOk());

    // The named getter must resolve the same folder as getPath with kUserPreset.
    const auto second = path.getUserPresetFolder();

    EXPECT_EQ(first, second);
    EXPECT_TRUE(marker.existsAsFile());
    EXPECT_EQ(path.getFactoryRoot(), sandbox.getFactoryRoot());
    EXPECT_EQ(path.getUserRoot(), sandbox.getUserRoot());
}

TEST(cPluginPath, FolderThatCannotBeCreatedIsLoggedAndStillReturned)
{
    DataFolderSandbox sandbox;
    // A plain file where the maker folder should be: no folder can be made below it.
    ASSERT_TRUE(sandbox.getUserBase().getChildFile("Kestrano").create().wasOk());

    // Three lookups by three separate instances inside one capture: the single-message check below
    // means the once-only logging is not per instance.
    testing::internal::CaptureStderr();
    const auto folder = cPluginPath().getPath(cPluginPath::kUserSetting);
    // Asked for again at each use, by every instance: said once.
    cPluginPath().getPath(cPluginPath::kUserSetting);
    cPluginPath().getPath(cPluginPath::kUserSetting);
    const std::string log = testing::internal::GetCapturedStderr();

    // The intended location is still returned even though it could not be made.
    EXPECT_EQ(folder, sandbox.getUserRoot().getChildFile("Setting"));
    EXPECT_FALSE(folder.isDirectory());
    const auto first = log.find("Error creating user path");
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again past the first match catches a second report.
    EXPECT_EQ(log.find("Error creating user path", first + 1), std::string::npos) << "said more than once: " << log;
    EXPECT_NE(log.find(folder.getFullPathName().toStdString()), std::string::npos) << log;
}

TEST(cPluginPath, WithoutOverrideTheRootsAreTheSystemFolders)
{
    // With the redirection cleared, both roots come from JUCE's common and user application data
    // directories plus the maker and product folder names.
    cPluginPath::clearBaseFolderOverride();
    cPluginPath path;
    const auto common = juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory);
    const auto user = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    EXPECT_EQ(path.getFactoryRoot(), common.getChildFile("Kestrano").getChildFile("Q7R Electric Piano"));
    EXPECT_EQ(path.getUserRoot(), user.getChildFile("Kestrano").getChildFile("Q7R Electric Piano"));
}

TEST(cAppEnvironment, RecordHoldsTheProductConstants)
{
    DataFolderSandbox sandbox;
    const auto* info = cAppEnvironment::getInfo();
    ASSERT_NE(info, nullptr);
    // Two calls give the same pointer, so there is one record rather than a fresh one per call.
    EXPECT_EQ(info, cAppEnvironment::getInfo());
    EXPECT_STREQ(info->productId, "Q7RElectricPiano");
    EXPECT_STREQ(info->chatModelId, "@preset/q7r-electric-piano-prod");
    // Only the scheme and path tail are pinned, so the host can change without failing this test.
    EXPECT_TRUE(juce::String(info->productPageUrl).startsWith("https://"));
    EXPECT_TRUE(juce::String(info->productPageUrl).endsWith("/en-gb/product/Q7R-Electric-Piano"));
    EXPECT_TRUE(juce::String(info->versionCheckUrl).startsWith("https://"));
    EXPECT_TRUE(juce::String(info->versionCheckUrl).endsWith("/API/version.php"));
    EXPECT_TRUE(juce::String(info->chatServiceUrl).startsWith("https://"));
    EXPECT_TRUE(juce::String(info->chatServiceUrl).endsWith("/api/v1/chat/completions"));
    EXPECT_EQ(cAppEnvironment::getMakerHost(), "store.kestrano.com");
    // Nothing configured in the sandbox: no key, and none built in.
    EXPECT_FALSE(cAppEnvironment::hasChatApiKey());
}

TEST(cAppEnvironment, KeyIsStoredOwnerOnlyAndRemovable)
{
    DataFolderSandbox sandbox;
    const juce::String key = "sk-or-v1-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const auto file = cAppEnvironment::getConfigFile();
    // Permission bits of the config file, or 0 when stat fails, as it does once the file is
    // removed.
    auto mode = [&file] {
        struct stat info {};
        return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 0777) : 0u;
    };

    testing::internal::CaptureStderr();
    ASSERT_TRUE(cAppEnvironment::setChatApiKey(key));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(cAppEnvironment::getChatApiKey(), key);
    // No sibling with a .tmp suffix is left behind after the write.
    EXPECT_FALSE(file.getSiblingFile(file.getFileName() + ".tmp").exists());

    // A key that would break out of its header line is refused and the stored one stays.
    EXPECT_FALSE(cAppEnvironment::setChatApiKey(key + "\r\nX-Evil: 1"));
    EXPECT_EQ(cAppEnvironment::getChatApiKey(), key);

    // A file others may read (copied in by hand, say) is made owner-only before it is used.
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(cAppEnvironment::getChatApiKey(), key);
    EXPECT_EQ(mode(), 0600u);

    // Setting an empty key deletes the file instead of storing an empty value.
    ASSERT_TRUE(cAppEnvironment::setChatApiKey({}));
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(cAppEnvironment::hasChatApiKey());
    const std::string log = testing::internal::GetCapturedStderr();
    // One capture spans every call above, so the key must not appear in any message the sequence
    // printed.
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << "key logged: " << log;
}

TEST(cAppEnvironment, ServiceAddressesMoveOnlyToLoopback)
{
    // Production values are captured first so every refusal can be checked against them.
    const auto productionChat = cAppEnvironment::getChatServiceUrl();
    const auto productionVersion = cAppEnvironment::getVersionCheckUrl();
    // Refused in turn: an https scheme, a loopback address followed by further labels, a
    // non-loopback address, an empty port, user info ahead of another host, and a host name
    // instead of the numeric address.
    for (const char* refused : { "https://127.0.0.1:8080/x", "http://127.0.0.1.evil.com:80/x", "http://10.0.0.1:80/x",
                                 "http://127.0.0.1:/x", "http://127.0.0.1@evil.com:80/x", "http://localhost:80/x" })
    {
        // Each bad value is tried in both argument positions; one bad argument fails the whole
        // call.
        EXPECT_FALSE(cAppEnvironment::setServiceAddressOverride(refused, "http://127.0.0.1:1/v")) << refused;
        EXPECT_FALSE(cAppEnvironment::setServiceAddressOverride("http://127.0.0.1:1/c", refused)) << refused;
        EXPECT_EQ(cAppEnvironment::getChatServiceUrl(), productionChat);
    }
    ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride("http://127.0.0.1:8080/c", "http://127.0.0.1:8081/v"));
    EXPECT_EQ(cAppEnvironment::getChatServiceUrl(), "http://127.0.0.1:8080/c");
    EXPECT_EQ(cAppEnvironment::getVersionCheckUrl(), "http://127.0.0.1:8081/v");
    // Clearing restores both production addresses together.
    cAppEnvironment::clearServiceAddressOverride();
    EXPECT_EQ(cAppEnvironment::getChatServiceUrl(), productionChat);
    EXPECT_EQ(cAppEnvironment::getVersionCheckUrl(), productionVersion);
}

TEST(cAppEnvironment, ChatKeyComesFromTheUserConfigurationAndIsNeverLogged)
{
    const juce::String key = "sk-or-v1-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case
    {
        const char* name;
        juce::String text; // empty: no file
        juce::String expected;
    };
    // Only the expected root holding a key element yields the key, with surrounding blanks
    // trimmed; a value whose character references decode to a line break is rejected outright.
    const Case cases[] = {
        { "missing", {}, {} },
        { "valid", "<environment>\n  <chatApiKey value=\"" + key + "\"/>\n</environment>\n", key },
        { "blanks trimmed", "<environment><chatApiKey value=\"  " + key + " \"/></environment>", key },
        { "wrong root", "<settings><chatApiKey value=\"" + key + "\"/></settings>", {} },
        { "truncated", "<environment><chatApiKey value=\"" + key, {} },
        { "no key element", "<environment/>", {} },
        { "header injection", "<environment><chatApiKey value=\"" + key + "&#13;&#10;X-Evil: 1\"/></environment>", {} },
    };
    for (const auto& c : cases)
    {
        DataFolderSandbox sandbox;
        const auto file = cAppEnvironment::getConfigFile();
        if (c.text.isNotEmpty())
            DataFolderSandbox::writeText(file, c.text);

        testing::internal::CaptureStderr();
        const auto read = cAppEnvironment::readChatApiKey(file);
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(read, c.expected) << c.name;
        // Checked for every case, including malformed files, where the key text might otherwise be
        // echoed in a parse message.
        EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << c.name << ": key logged: " << log;
    }
}

// Reading the key file never changes a file elsewhere: a link's target keeps its mode, with a key
// in it or not, and a key others may read through the link is not used.
TEST(cAppEnvironment, KeyFileLinkTargetsKeepTheirMode)
{
    DataFolderSandbox sandbox;
    const juce::String key = "sk-or-v1-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const auto file = cAppEnvironment::getConfigFile();
    const auto target = sandbox.getRoot().getChildFile("elsewhere.xml");
    // The config path becomes a link to a file outside it, which does not yet exist when the link
    // is made.
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    auto mode = [&target] {
        struct stat info {};
        return ::stat(target.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 0777) : 0u;
    };
    // One content without a key element and one with a key, each left readable by others.
    for (const auto& text : { juce::String("<notes/>"), "<environment><chatApiKey value=\"" + key + "\"/></environment>" })
    {
        DataFolderSandbox::writeText(target, text);
        ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0644), 0);
        testing::internal::CaptureStderr();
        // Both read as empty, because the target others may read is not used.
        EXPECT_TRUE(cAppEnvironment::readChatApiKey(file).isEmpty());
        testing::internal::GetCapturedStderr();
        // The target keeps 0644: unlike the plain file earlier, which was made owner-only, nothing
        // is changed through the link.
        EXPECT_EQ(mode(), 0644u) << text;
    }
    // An owner-only target is used through the link.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    // Once the target is owner-only, the same key is read through the link.
    EXPECT_EQ(cAppEnvironment::readChatApiKey(file), key);
}
