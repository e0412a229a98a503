#pragma once

// What the idle benchmarks read of this process's threads: their names and voluntary context
// switches (each one a sleep that ended: a wake-up), and the pace their host audio threads keep.
// Needs no JUCE, for the hosts that link none.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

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

// The calling thread's id as /proc/self/task names it.
inline std::string thisThreadId() { return std::to_string(::syscall(SYS_gettid)); }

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

// A host audio thread's blocks at real pace: `block(index)` for blocks of `frames` at `rate`, each
// on its period from the first, until `stop` is set.
template <typename Block>
void playAtPace(const std::atomic<bool>& stop, double rate, int frames, Block&& block)
{
    const auto start = std::chrono::steady_clock::now();
    const auto blockTime = std::chrono::microseconds(static_cast<long>(1000000.0 * frames / rate));
    for (long index = 0; !stop.load(); ++index)
    {
        block(index);
        std::this_thread::sleep_until(start + (index + 1) * blockTime);
    }
}
}
