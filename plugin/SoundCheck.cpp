/*
 * Finds the demo sound set's install script from where this code was loaded, and turns the outcome
 * of reading the sound list and loading its banks into advice for the user. installedCommand asks
 * the dynamic linker which file holds this code, or else uses the running program, and hands that
 * file to findInstalledCommand, which climbs its parent folders looking for the helper folder.
 * describe checks a fixed series of failures in order and keeps the first that matches; it names
 * the installed script when that file exists, else the build tree's.
 */
#include "plugin/SoundCheck.h"

#include <dlfcn.h>

juce::File SoundCheck::findInstalledCommand(const juce::File& program)
{
    // The program lies one (bin, clap) or two (lv2 bundle) folders below PREFIX/lib, PREFIX or the
    // home folder; its helper folder is PREFIX/lib/... or ~/.local/lib/....
    auto folder = program.getParentDirectory();
    // Starts at the program's folder and climbs at most four levels, stopping at the root, whose
    // parent is itself. For PREFIX/lib/lv2/BUNDLE/x.so the levels are BUNDLE, lv2, lib and PREFIX,
    // and the script is found at PREFIX/lib/kHelperFolder. For ~/.lv2/BUNDLE/x.so the match comes
    // at ~, through .local/lib.
    for (int level = 0; level < 4 && folder != folder.getParentDirectory(); ++level)
    {
        // At each level lib is tried before .local/lib, and a nearer level always wins over a
        // farther one.
        for (const char* lib : { "lib", ".local/lib" })
        {
            const auto script = folder.getChildFile(lib).getChildFile(kHelperFolder).getChildFile(kInstallCommand);
            if (script.existsAsFile())
                return script;
        }
        folder = folder.getParentDirectory();
    }
    return {};
}

juce::File SoundCheck::installedCommand()
{
    // A plug-in is a module of its host: the module this function lives in tells where it was
    // installed. Its name is absolute for a loaded library; the program itself is /proc/self/exe.
    Dl_info info {};
    // dladdr returns nonzero when the address lies in a loaded object. A name that is not absolute
    // falls through to the executable.
    if (dladdr(reinterpret_cast<void*>(&SoundCheck::installedCommand), &info) != 0 && info.dli_fname != nullptr
        && juce::File::isAbsolutePath(juce::CharPointer_UTF8(info.dli_fname)))
    {
        const auto beside = findInstalledCommand(juce::File(juce::CharPointer_UTF8(info.dli_fname)));
        if (beside.existsAsFile())
            return beside;
    }
    // /proc/self/exe is a link to the running executable. When neither place holds the script, the
    // result is a file that does not exist.
    return findInstalledCommand(juce::File("/proc/self/exe").getLinkedTarget());
}

juce::String SoundCheck::describe(const juce::File& soundList, int listResult, int listedBanks, bool loadingFinished,
                                  const juce::StringArray& failedBanks, int loadedBanks, const juce::File& command)
{
    const juce::String path = soundList.getFullPathName();
    const juce::String run = command.existsAsFile()
                                 ? "run " + command.getFullPathName() + " as root"
                                 : "run " + juce::String(kSourceCommand) + " as root in the instrument's source folder";
    const juce::String removeList = "Remove " + path + ", then, to install the demo sound set, " + run
                                    + ", and start the instrument again.";
    juce::String what, advice;
    // A folder also exists, so the folder case must come before the missing case. Each of the
    // first three cases needs a failed load.
    if (listResult != 0 && soundList.isDirectory())
    {
        what = "No sounds are installed: the sound list " + path + " is a folder, not a file.";
        advice = "Remove the folder " + path + ", then, to install the demo sound set, " + run
                 + ", and start the instrument again.";
    }
    else if (listResult != 0 && !soundList.exists())
    {
        what = "No sounds are installed: the sound list " + path + " is missing.";
        advice = "To install the demo sound set, " + run + ", then start the instrument again.";
    }
    else if (listResult != 0)
    {
        what = "The sound list " + path + " cannot be read: it is damaged or not a sound list.";
        advice = removeList;
    }
    else if (listedBanks == 0)
    {
        what = "The sound list " + path + " names no sound bank.";
        advice = removeList;
    }
    else if (loadingFinished && loadedBanks == 0)
    {
        what = "None of the sound banks that the sound list " + path + " names could be loaded ("
               + failedBanks.joinIntoString(", ") + ").";
        advice = "If they are the demo set's, remove those of them that are still in "
                 + soundList.getParentDirectory().getFullPathName() + " and " + run
                 + ": it puts back the bank that the demo set's sound list names. To put the demo set in "
                   "place of a sound list of another kind, remove "
                 + path + " first. Then start the instrument again.";
    }
    // For example, a list that loaded with three banks, one of them loaded, matches no case and
    // gives an empty string.
    if (what.isEmpty())
        return {};
    return what + "\n\nThe instrument stays silent until its sounds are installed. " + advice;
}
