#pragma once

// Private memory of this process, in MB: Private_Clean + Private_Dirty of
// /proc/self/smaps_rollup (what it holds that no other process shares).
#include <cstdlib>
#include <fstream>
#include <string>

inline double privateMegabytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    double kilobytes = 0.0;
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Private_", 0) == 0)
            kilobytes += std::atof(line.c_str() + line.find(':') + 1);
    return kilobytes / 1024.0;
}

#include <chrono>
#include <filesystem>
#include <thread>

// The plug-ins give a freed instance's memory back on a thread of their own, named "Memory due"
// from the free until it has: waits until no thread of this process carries that name, for at
// most `timeoutMs`; whether it came to that.
inline bool waitForFreedMemoryReturn(int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        bool due = false;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            due = due || name == "Memory due";
        }
        if (!due)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
