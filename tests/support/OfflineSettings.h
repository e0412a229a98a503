#pragma once

#include <juce_core/juce_core.h>

// A program started by a test under a fresh HOME would ask the maker's server for updates once
// its splash ends; tests talk to no one but themselves, so its settings switch the check off.
inline bool writeSettingsWithoutUpdateCheck(const juce::File& home)
{
    const auto file = home.getChildFile(".config/Kestrano/Q7R Electric Piano/Setting/settings.xml");
    return file.getParentDirectory().createDirectory().wasOk()
        && file.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<settings version=\"1.0\"><channel value=\"17\"/><updatecheck value=\"0\"/></settings>\n");
}
