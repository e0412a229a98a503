/*
 * Builds the product's folder paths under two bases: a common one for factory content and a
 * per-user one for user content. Each path adds the maker and product folder names below its base.
 * A process-wide override guarded by a mutex can replace both bases. The user folder getters
 * create their folder on each call, while the factory getters only build the path.
 */
#include "plugin/cPluginPath.h"

#include <mutex>
#include <set>
#include <string>

#include "core/runtime/cLog.h"

namespace
{
const char* const kMakerFolder = "Kestrano";
const char* const kProductFolder = "Q7R Electric Piano";

// While active, both bases come from here, even an empty File; clearing returns to the system
// locations.
struct BaseOverride
{
    std::mutex lock;
    bool active = false;
    juce::File commonBase;
    juce::File userBase;
};

BaseOverride& getOverride()
{
    static BaseOverride instance;
    return instance;
}

juce::File getBase(bool common)
{
    auto& o = getOverride();
    {
        std::lock_guard<std::mutex> guard(o.lock);
        // The lock is held only to copy the override; the system lookup runs outside it.
        if (o.active)
            return common ? o.commonBase : o.userBase;
    }
    return juce::File::getSpecialLocation(common ? juce::File::commonApplicationDataDirectory
                                                 : juce::File::userApplicationDataDirectory);
}
}

cPluginPath::~cPluginPath() {}

void cPluginPath::setBaseFolderOverride(const juce::File& commonBase, const juce::File& userBase)
{
    auto& o = getOverride();
    std::lock_guard<std::mutex> guard(o.lock);
    o.active = true;
    o.commonBase = commonBase;
    o.userBase = userBase;
}

void cPluginPath::clearBaseFolderOverride()
{
    auto& o = getOverride();
    std::lock_guard<std::mutex> guard(o.lock);
    o.active = false;
    o.commonBase = juce::File();
    o.userBase = juce::File();
}

juce::File cPluginPath::getPath(unsigned int kind)
{
    switch (kind)
    {
        case kFactorySound: return getFactorySoundFolder();
        case kFactoryPreset: return getFactoryPresetFolder();
        case kUserTemperament: return getUserTemperamentFolder();
        case kUserVelocityCurve: return getUserVelocityCurveFolder();
        case kUserPreset: return getUserPresetFolder();
        case kUserSetting: return getUserSettingFolder();
        // Unknown kinds fall back to the factory root instead of failing.
        default: return getFactoryRoot();
    }
}

juce::File cPluginPath::getFactoryRoot()
{
    return getBase(true).getChildFile(kMakerFolder).getChildFile(kProductFolder);
}

juce::File cPluginPath::getUserRoot()
{
    return getBase(false).getChildFile(kMakerFolder).getChildFile(kProductFolder);
}

juce::File cPluginPath::getFactorySoundFolder()
{
    return getFactoryRoot().getChildFile("Sound");
}

juce::File cPluginPath::getFactoryPresetFolder()
{
    return getFactoryRoot().getChildFile("Preset");
}

juce::File cPluginPath::getUserTemperamentFolder()
{
    auto folder = getUserRoot().getChildFile("Temperament");
    createFolder(folder);
    return folder;
}

juce::File cPluginPath::getUserVelocityCurveFolder()
{
    auto folder = getUserRoot().getChildFile("Velocity Curve");
    createFolder(folder);
    return folder;
}

juce::File cPluginPath::getUserPresetFolder()
{
    auto folder = getUserRoot().getChildFile("Preset");
    createFolder(folder);
    return folder;
}

juce::File cPluginPath::getUserSettingFolder()
{
    auto folder = getUserRoot().getChildFile("Setting");
    createFolder(folder);
    return folder;
}

void cPluginPath::createFolder(const juce::File& folder)
{
    // Any existing path returns at once, even a file where a folder is wanted.
    if (folder.exists())
        return;
    const auto result = folder.createDirectory();
    if (!result.failed())
        return;
    // Asked for at every use of the folder: said once per folder and reason.
    static std::mutex mutex;
    // The key joins the path and the error text with a newline. A pair already logged makes insert
    // return false, so a repeated failure stays silent, while a new reason for the same folder is
    // still logged.
    static std::set<std::string> told;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert((folder.getFullPathName() + "\n" + result.getErrorMessage()).toStdString()).second)
            return;
    }
    cLog::getInstance().log(3, "Error creating user path %s (%s)", folder.getFullPathName().toRawUTF8(),
                            result.getErrorMessage().toRawUTF8());
}
