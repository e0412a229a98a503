#pragma once

#include <juce_core/juce_core.h>

// Why the instrument has nothing to play, in words for its user: a sound list that is missing,
// cannot be read or names no bank, or a list none of whose banks loaded; with the command that
// installs the demo sound set. Empty while nothing is known to be wrong.
class SoundCheck
{
public:
    static constexpr const char* kInstallCommand = "scripts/install-demo-sounds.sh";

    // soundList: the file read; listResult: what cSoundInfo::load gave; listedBanks: the banks it
    // names. loadingFinished: the bank loader is done; failedBanks and loadedBanks are its outcome.
    static juce::String describe(const juce::File& soundList, int listResult, int listedBanks, bool loadingFinished,
                                 const juce::StringArray& failedBanks, int loadedBanks);
};
