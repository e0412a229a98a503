#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport
{
// How many threads of this process carry `name` (as /proc shows it, at most 15 characters): JUCE's
// timer thread is "JUCE Timer", one for each copy of JUCE whose thread runs.
inline int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name ? 1 : 0;
    }
    return count;
}
} // namespace testsupport
