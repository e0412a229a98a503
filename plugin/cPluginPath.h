#pragma once

#include <juce_core/juce_core.h>

// The one place that knows where the system's data lives. Stateless apart from the base-folder
// override that tests set, so callers construct it on the stack, ask and drop it.
class cPluginPath
{
public:
    enum Kind : unsigned int
    {
        kFactorySound = 0,
        kFactoryPreset = 1,
        kUserTemperament = 2,
        kUserVelocityCurve = 3,
        kUserPreset = 4,
        kUserSetting = 5
    };

    cPluginPath() = default;
    virtual ~cPluginPath();

    // The folder of a kind; user folders (kinds 2 to 5) are created when missing. Any other kind
    // gives the factory root.
    juce::File getPath(unsigned int kind);

    juce::File getFactoryRoot();
    juce::File getUserRoot();

    juce::File getFactorySoundFolder();
    juce::File getFactoryPresetFolder();
    juce::File getUserTemperamentFolder();
    juce::File getUserVelocityCurveFolder();
    juce::File getUserPresetFolder();
    juce::File getUserSettingFolder();

    // Creates the folder when it does not exist; a failure is logged and nothing else.
    void createFolder(const juce::File& folder);

    // Test seam: replaces the common and the user application-data folders under which the two
    // roots lie, for every instance in the process, until cleared.
    static void setBaseFolderOverride(const juce::File& commonBase, const juce::File& userBase);
    static void clearBaseFolderOverride();
};
