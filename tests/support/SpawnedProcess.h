#pragma once
// A program a test starts as a child process, with an environment of its own or the test's, and
// ends with a signal: politely first, by force only when it does not end in time.
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Patience.h"

extern char** environ;

namespace testproc
{
// A name for a server a test starts that no other run uses at the same time, so that neither a
// parallel run nor one left behind meets it (the process id alone repeats: each test runs in a
// process namespace of its own).
inline std::string uniqueName(const std::string& prefix)
{
    std::random_device random;
    return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(random());
}

struct SpawnedProcess
{
    pid_t pid = -1;

    // An empty `env` passes on the test's own environment.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        return posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), env.empty() ? environ : envp.data()) ==
               0;
    }

    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // The exit status after `signal`, or -1 when it had to be killed. A program killed outright
    // may die holding a lock shared between processes (JACK keeps one for every client and
    // server), which then hangs every later one: the signal is the one a session end sends.
    int stop(int signal = SIGTERM, std::chrono::milliseconds patience = std::chrono::milliseconds(testsupport::kPatienceMs))
    {
        using namespace std::chrono_literals;
        if (pid <= 0)
            return -1;
        kill(pid, signal);
        int status = 0;
        for (auto waited = 0ms; waited < patience; waited += 50ms)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }

    ~SpawnedProcess() { stop(SIGTERM, std::chrono::seconds(5)); }
};
} // namespace testproc
