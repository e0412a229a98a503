/*
 * Answers size, times and absolute path of a file by path through JUCE, building a fresh
 * juce::File on every call, so each answer reflects the file at that moment. An empty path
 * short-circuits to 0 or an empty string without touching the file system.
 */
#include "core/runtime/cFileStat.h"

#include <juce_core/juce_core.h>

namespace
{
juce::File toFile(const std::string& path)
{
    const juce::String text = juce::String::fromUTF8(path.c_str());
    // A relative path is resolved against the current working directory, so the answer follows any
    // later change of it.
    if (juce::File::isAbsolutePath(text))
        return juce::File(text);
    return juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

std::string timeText(const juce::Time& time)
{
    // Date, time and seconds are included, with a 12-hour clock since the last flag is false.
    return time.toString(true, true, true, false).toStdString();
}
}

cFileStat::cFileStat(const std::string& path) : m_path(path) {}

cFileStat::~cFileStat() = default;

int64_t cFileStat::getSize() const
{
    if (m_path.empty())
        return 0;
    return static_cast<int64_t>(toFile(m_path).getSize());
}

std::string cFileStat::getChangeTimeText() const
{
    if (m_path.empty())
        return std::string();
    // The change time is answered with JUCE's creation time.
    return timeText(toFile(m_path).getCreationTime());
}

std::string cFileStat::getAccessTimeText() const
{
    if (m_path.empty())
        return std::string();
    return timeText(toFile(m_path).getLastAccessTime());
}

std::string cFileStat::getModificationTimeText() const
{
    if (m_path.empty())
        return std::string();
    return timeText(toFile(m_path).getLastModificationTime());
}

int64_t cFileStat::getModificationMilliseconds() const
{
    if (m_path.empty())
        return 0;
    const juce::File file = toFile(m_path);
    // A missing file gives 0 through the exists check.
    return file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
}

std::string cFileStat::getFullPath() const
{
    if (m_path.empty())
        return std::string();
    return toFile(m_path).getFullPathName().toStdString();
}
