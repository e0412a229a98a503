#pragma once

#include <juce_core/juce_core.h>

// Why the instrument has nothing to play, in words for its user: a sound list that is missing, is
// a folder, cannot be read or names no bank, or a list none of whose banks loaded; with what to
// remove, if anything, and the command that installs (or puts back) the demo sound set.
// Empty while nothing is known to be wrong.
class SoundCheck
{
public:
    // The demo set's script, installed with its tool in PREFIX/lib/kHelperFolder (or
    // ~/.local/lib/kHelperFolder when installed into the user's own folders).
    static constexpr const char* kInstallCommand = "install-demo-sounds.sh";
    static constexpr const char* kHelperFolder = "q7r-electric-piano";
    // Where a copy run from its build tree finds it.
    static constexpr const char* kSourceCommand = "scripts/install-demo-sounds.sh";

    // The installed script beside a program file at any place an install puts one (PREFIX/bin,
    // PREFIX/lib/lv2/BUNDLE, PREFIX/lib/clap, ~/.local/bin, ~/.lv2/BUNDLE, ~/.clap), or a
    // non-existent file.
    static juce::File findInstalledCommand(const juce::File& program);
    // The one of this copy: beside the module that holds this code, else beside the program.
    static juce::File installedCommand();

    // soundList: the file read; listResult: what cSoundInfo::load gave; listedBanks: the banks it
    // names. loadingFinished: the bank loader is done; failedBanks and loadedBanks are its outcome.
    // command: the installed script (installedCommand()); when it does not exist, the advice names
    // the source folder's.
    static juce::String describe(const juce::File& soundList, int listResult, int listedBanks, bool loadingFinished,
                                 const juce::StringArray& failedBanks, int loadedBanks, const juce::File& command);
};
