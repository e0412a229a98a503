#pragma once

// What the idle benchmarks read of this process's threads: their names and voluntary context
// switches (each one a sleep that ended: a wake-up), and the spans they measure.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace idlethreads
{
inline double secondsFrom(const char* variable, double fallback)
{
    const char* text = std::getenv(variable);
    const double seconds = text != nullptr ? std::atof(text) : fallback;
    return seconds > 0.0 ? seconds : fallback;
}

struct ThreadCount
{
    std::string name;
    long switches = 0;
};

// Voluntary switches of each thread of the process, by thread id.
inline std::map<std::string, ThreadCount> threadSwitches()
{
    std::map<std::string, ThreadCount> counts;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        ThreadCount& count = counts[task.path().filename().string()];
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Name:", 0) == 0)
                count.name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                count.switches = std::stol(line.substr(line.find(':') + 1));
        }
    }
    return counts;
}
}
