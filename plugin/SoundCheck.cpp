#include "plugin/SoundCheck.h"

juce::String SoundCheck::describe(const juce::File& soundList, int listResult, int listedBanks, bool loadingFinished,
                                  const juce::StringArray& failedBanks, int loadedBanks)
{
    const juce::String path = soundList.getFullPathName();
    juce::String what;
    if (listResult != 0 && !soundList.existsAsFile())
        what = "No sounds are installed: the sound list " + path + " is missing.";
    else if (listResult != 0)
        what = "The sound list " + path + " cannot be read: it is damaged or not a sound list.";
    else if (listedBanks == 0)
        what = "The sound list " + path + " names no sound bank.";
    else if (loadingFinished && loadedBanks == 0)
        what = "None of the sound banks that the sound list " + path + " names could be loaded ("
               + failedBanks.joinIntoString(", ") + ").";
    if (what.isEmpty())
        return {};
    return what + "\n\nThe instrument stays silent until its sounds are installed. To install the demo sound set, "
                  "run " + kInstallCommand + " as root in the instrument's source folder, then start the "
                  "instrument again.";
}
