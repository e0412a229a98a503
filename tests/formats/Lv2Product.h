#pragma once

// The built LV2 bundle hosted in-process through JUCE's LV2 host, as the test programs share
// it. Needs Q7R_LV2_DIR, the folder holding the built bundle. Included by one source file of a
// program (it defines the program's leak suppressions).
#include <memory>

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The lilv inside JUCE 7.0.5's LV2 host leaks the plug-in classes and an option string each
// time a host adds a search path (the format loads its default paths, the tests add the build
// folder); LeakSanitizer is told to pass over those two and nothing else.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_load_plugin_classes\nleak:lilv_world_set_option\n";
}

namespace lv2Product
{
inline const char* const kUri = "https://kestrano.example/plugins/q7r-electric-piano";
inline const char* const kBundleName = "Q7R_Electric_Piano.lv2";

// The bundle's folder on the host's plug-in path. An installed copy would be loaded in place of
// the built one: `installedCopy` then names its folder and the tests skip.
class Host
{
public:
    Host()
    {
        const juce::FileSearchPath installed = format.getDefaultLocationsToSearch();
        for (int i = 0; i < installed.getNumPaths(); ++i)
            if (installed[i].getChildFile(kBundleName).exists())
                installedCopy = installed[i].getFullPathName();
        if (installedCopy.isEmpty())
            format.searchPathsForPlugins(juce::FileSearchPath(Q7R_LV2_DIR), false, false);
    }

    // A stereo instance at the given rate and block size, or none (with a test failure).
    std::unique_ptr<juce::AudioPluginInstance> create(double rate, int block)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, kUri);
        if (found.isEmpty())
        {
            ADD_FAILURE() << "no plug-in " << kUri << " in " << Q7R_LV2_DIR;
            return nullptr;
        }
        description = *found[0];
        juce::String error;
        auto instance = format.createInstanceFromDescription(description, rate, block, error);
        EXPECT_NE(nullptr, instance) << error;
        if (instance != nullptr)
            instance->setPlayConfigDetails(0, 2, rate, block);
        return instance;
    }

    juce::LV2PluginFormat format;
    juce::PluginDescription description;
    juce::String installedCopy;
};
}
