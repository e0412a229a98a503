/*
 * Builds a throwaway data folder for each test. The constructor makes a temp folder with "common"
 * and "user" subfolders and points cPluginPath at them. The destructor clears that override before
 * deleting the whole tree.
 */
#include "support/DataFolderSandbox.h"

#include "plugin/cPluginPath.h"

DataFolderSandbox::DataFolderSandbox()
    : m_root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("q7r-data-" + juce::Uuid().toString()))
{
    m_root.createDirectory();
    getCommonBase().createDirectory();
    getUserBase().createDirectory();
    cPluginPath::setBaseFolderOverride(getCommonBase(), getUserBase());
}

DataFolderSandbox::~DataFolderSandbox()
{
    cPluginPath::clearBaseFolderOverride();
    m_root.deleteRecursively();
}

juce::File DataFolderSandbox::getUserRoot() const
{
    return getUserBase().getChildFile("Kestrano").getChildFile("Q7R Electric Piano");
}

juce::File DataFolderSandbox::getFactoryRoot() const
{
    return getCommonBase().getChildFile("Kestrano").getChildFile("Q7R Electric Piano");
}

juce::File DataFolderSandbox::writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // The text is written without Unicode header bytes, with "\n" line endings, and replaces any
    // earlier content.
    file.replaceWithText(text, false, false, "\n");
    return file;
}
