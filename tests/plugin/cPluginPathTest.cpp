#include <gtest/gtest.h>

#include "plugin/cAppEnvironment.h"
#include "plugin/cPluginPath.h"
#include "support/DataFolderSandbox.h"

namespace
{
struct KindCase
{
    unsigned int kind;
    bool user;
    const char* folder;
    bool created;
};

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
        DataFolderSandbox sandbox;
        const auto root = c.user ? sandbox.getUserRoot() : sandbox.getFactoryRoot();
        const auto expected = *c.folder != 0 ? root.getChildFile(c.folder) : root;

        const auto folder = cPluginPath().getPath(c.kind);

        EXPECT_EQ(folder, expected) << "kind " << c.kind;
        EXPECT_EQ(folder.isDirectory(), c.created) << "kind " << c.kind;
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
    juce::File marker = first.getChildFile("kept.txt");
    ASSERT_TRUE(marker.create().wasOk());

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

    testing::internal::CaptureStderr();
    const auto folder = cPluginPath().getPath(cPluginPath::kUserSetting);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(folder, sandbox.getUserRoot().getChildFile("Setting"));
    EXPECT_FALSE(folder.isDirectory());
    EXPECT_NE(log.find("Error cresating user path"), std::string::npos) << log;
    EXPECT_NE(log.find(folder.getFullPathName().toStdString()), std::string::npos) << log;
}

TEST(cPluginPath, WithoutOverrideTheRootsAreTheSystemFolders)
{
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
    EXPECT_EQ(info, cAppEnvironment::getInfo());
    EXPECT_STREQ(info->productId, "Q7RElectricPiano");
    EXPECT_STREQ(info->chatModelId, "@preset/q7r-electric-piano-prod");
    EXPECT_TRUE(juce::String(info->productPageUrl).startsWith("https://"));
    EXPECT_TRUE(juce::String(info->productPageUrl).endsWith("/en-gb/product/Q7R-Electric-Piano"));
    EXPECT_TRUE(juce::String(info->versionCheckUrl).startsWith("https://"));
    EXPECT_TRUE(juce::String(info->versionCheckUrl).endsWith("/API/version.php"));
    // Nothing configured in the sandbox: no key, and none built in.
    ASSERT_NE(info->chatApiKey, nullptr);
    EXPECT_STREQ(info->chatApiKey, "");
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
        EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << c.name << ": key logged: " << log;
    }
}
