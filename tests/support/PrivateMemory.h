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
