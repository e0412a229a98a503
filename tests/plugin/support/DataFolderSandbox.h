#pragma once

#include <juce_core/juce_core.h>

// A fresh temporary folder standing in for the common and the user application-data folders
// while it lives; removed with everything in it afterwards.
class DataFolderSandbox
{
public:
    DataFolderSandbox();
    ~DataFolderSandbox();

    const juce::File& getRoot() const { return m_root; }
    juce::File getCommonBase() const { return m_root.getChildFile("common"); }
    juce::File getUserBase() const { return m_root.getChildFile("user"); }
    // Where the system keeps its user data below the sandbox.
    juce::File getUserRoot() const;
    juce::File getFactoryRoot() const;

    // Writes text to a file (creating its folder); returns the file.
    static juce::File writeText(const juce::File& file, const juce::String& text);

private:
    juce::File m_root;
};
