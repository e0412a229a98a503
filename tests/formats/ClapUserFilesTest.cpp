// The product's CLAP file, loaded as a host does, with the musician's files in its data folders:
// the time it takes to read them grows with their size.
#include "ClapProductModule.h"
#include "ClapTestHost.h"
#include "plugin/cPluginPath.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

namespace
{
using clapProduct::module;
using clapTest::Instance;

class ClapUserFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(module().factory, nullptr) << dlerror(); }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
}
