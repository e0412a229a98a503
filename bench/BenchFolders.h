#pragma once

// Data folders of a benchmark's own in the temporary folder, standing in for the common and
// user application-data folders while it runs, and removed after; and the one-bank sound list
// the benchmarks that write their own bank play.
#include <string>

#include <juce_core/juce_core.h>

#include "bank/files/cFileXWriter.h"
#include "plugin/cPluginPath.h"

namespace benchfolders
{
struct Scope
{
    Scope()
    {
        common.createDirectory();
        user.createDirectory();
        cPluginPath::setBaseFolderOverride(common, user);
    }
    ~Scope()
    {
        cPluginPath::clearBaseFolderOverride();
        root.deleteRecursively();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    const juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("q7r-bench-" + juce::Uuid().toString());
    const juce::File common = root.getChildFile("common");
    const juce::File user = root.getChildFile("user");
};

// A sound list of one bank file in the sound folder with one tone (Sound Id 0) on its program 0.
inline bool writeSoundList(const juce::File& soundFolder, const std::string& bankFile, const std::string& toneName)
{
    const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"bench\">"
                             "<soundfontlist><soundfont filename=\"" + bankFile + "\" block=\"0\"/></soundfontlist>"
                             "<tonelist><tone name=\"" + toneName + "\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" "
                             "icon=\"0\" soundfont=\"" + bankFile + "\" group=\"Bench\"/></tonelist></soundinfo>";
    const std::string path = soundFolder.getChildFile("sound_list.kql").getFullPathName().toStdString();
    return cFileXWriter::writeFile(path, reinterpret_cast<const uint8_t*>(list.data()), list.size()) == 0;
}
}
