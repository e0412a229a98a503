#pragma once
// Another program that holds a lock file (saving, or stopped while it saves) until released: a
// child process, so that the lock excludes the test's own process as it would a program's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <juce_core/juce_core.h>

class OtherProgramsLock
{
public:
    explicit OtherProgramsLock(const juce::File& lockFile)
    {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        const std::string path = lockFile.getFullPathName().toStdString();
        m_child = ::fork();
        if (m_child == 0)
        {
            // Only plain system calls here: the test process runs threads. Released when the
            // test closes its end of the pipe.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            [[maybe_unused]] const auto told = ::write(ready[1], &held, 1);
            char any;
            [[maybe_unused]] const auto waited = ::read(release[0], &any, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char held = 0;
        m_held = ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~OtherProgramsLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

