#pragma once

// Watches and holds the plug-in's reads of one preset library and its writes of a new one: the
// program that includes this (in one source file) exports read, write, fsync and pthread_join
// (LINKER:--export-dynamic-symbol=...), so a plug-in module's calls, and the joins of the C++
// library's threads, come through these first, which look and then make the C library's.
//
// A test arms a hold at an offset of the library's read (or of the write of a temporary file
// ".q7r-*.tmp" beside it): the thread that gets there waits until the test releases it, or until
// a join of that very thread begins (the instance's destroy waits for it, its close already
// asked). Every read, write or flush of those files the held thread makes after that is counted:
// a load that hears the close makes none.
//
// A test may also have the library grow as the load's first read of it begins: another program
// rewrites its end, longer, after the load learnt its size.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace libraryFileWatch
{
enum class Hold
{
    none,
    read,
    write
};

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string tempPrefix;
    Hold hold = Hold::none;
    uint64_t holdFrom = 0;
    bool holding = false;
    pthread_t holder {};
    bool released = false;
    // After the release: the calls the held thread made on the files watched, the first named.
    int callsAfter = 0;
    std::string firstAfter;
    // The text's start as the library's reads show it (the buffer less the offset read at), and
    // whether it moved within one read of the file: the text was copied as it was read.
    const char* start = nullptr;
    bool moved = false;
    uint64_t bytesRead = 0;
    // Written into the library at growAt as the first read of it begins, then cleared.
    std::string path;
    uint64_t growAt = 0;
    std::string growth;
};

inline State& state()
{
    static State s;
    return s;
}

// Whether fd is the library (true) or a temporary file beside it (false); neither: nothing.
inline int which(int fd, const State& s)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    if (info.st_dev == s.device && info.st_ino == s.inode)
        return 1;
    char link[PATH_MAX];
    const auto n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n <= 0)
        return -1;
    const std::string path(link, static_cast<size_t>(n));
    return path.compare(0, s.tempPrefix.size(), s.tempPrefix) == 0 && path.size() > 4
                   && path.compare(path.size() - 4, 4, ".tmp") == 0
               ? 0
               : -1;
}

// Writes `text` at `at` of the file, as another program does (through calls not watched).
inline bool writeAt(const std::string& path, uint64_t at, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Before a call on fd (at its offset, with its buffer for a read).
inline void look(int fd, const char* what, const void* buffer, bool isRead)
{
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.on)
        return;
    const int file = which(fd, s);
    if (file < 0)
        return;
    const auto offset = static_cast<uint64_t>(::lseek(fd, 0, SEEK_CUR));
    if (file == 1 && isRead && buffer != nullptr)
    {
        const auto start = static_cast<const char*>(buffer) - offset;
        if (offset == 0)
            s.start = start;
        else if (start != s.start)
            s.moved = true;
        if (offset == 0 && !s.growth.empty())
        {
            writeAt(s.path, s.growAt, s.growth);
            s.growth.clear();
        }
    }
    if (s.holding && s.released && pthread_equal(s.holder, pthread_self()))
    {
        if (s.callsAfter++ == 0)
            s.firstAfter = std::string(what) + " at " + std::to_string(offset);
        return;
    }
    const bool holds = !s.holding && offset >= s.holdFrom
                       && ((s.hold == Hold::read && file == 1 && isRead)
                           || (s.hold == Hold::write && file == 0 && !isRead && buffer != nullptr));
    if (!holds)
        return;
    s.holding = true;
    s.holder = pthread_self();
    s.changed.notify_all();
    s.changed.wait(lock, [&s] { return s.released; });
}

inline void counted(int fd, long n)
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.on && n > 0 && which(fd, s) == 1)
        s.bytesRead += static_cast<uint64_t>(n);
}

// Watches `library` (and temporary files in its folder) from now on, holding as asked, and
// writing `growth` at `growAt` of it as its first read begins.
inline void watch(const std::string& library, Hold hold = Hold::none, uint64_t from = 0, uint64_t growAt = 0,
                  const std::string& growth = {})
{
    auto& s = state();
    struct stat info {};
    ::stat(library.c_str(), &info);
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.on = true;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.tempPrefix = library.substr(0, library.rfind('/') + 1) + ".q7r-";
    s.hold = hold;
    s.holdFrom = from;
    s.holding = s.released = s.moved = false;
    s.callsAfter = 0;
    s.firstAfter.clear();
    s.start = nullptr;
    s.bytesRead = 0;
    s.path = library;
    s.growAt = growAt;
    s.growth = growth;
}

// Waits until a thread is held, for at most `ms`; false when none came, or once `over` says
// the load ended without coming there.
template <typename Over>
bool waitForHold(int ms, Over over)
{
    auto& s = state();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.changed.wait_for(lock, std::chrono::milliseconds(50), [&s] { return s.holding; }))
    {
        lock.unlock();
        if (over() || std::chrono::steady_clock::now() > end)
            return false;
        lock.lock();
    }
    return true;
}

// Lets a held thread go (and any that comes later through).
inline void release()
{
    auto& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.released = true;
    s.changed.notify_all();
}

inline void stop()
{
    release();
    auto& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.on = false;
}
}

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    libraryFileWatch::look(fd, "read", buffer, true);
    const auto n = real(fd, buffer, size);
    libraryFileWatch::counted(fd, static_cast<long>(n));
    return n;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    libraryFileWatch::look(fd, "write", buffer, false);
    return real(fd, buffer, size);
}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    libraryFileWatch::look(fd, "fsync", nullptr, false);
    return real(fd);
}

extern "C" int pthread_join(pthread_t thread, void** result)
{
    using Join = int (*)(pthread_t, void**);
    static const auto real = reinterpret_cast<Join>(dlsym(RTLD_NEXT, "pthread_join"));
    {
        // The held thread's join begins: whoever joins it asked it to end first.
        auto& s = libraryFileWatch::state();
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (s.holding && pthread_equal(s.holder, thread))
        {
            s.released = true;
            s.changed.notify_all();
        }
    }
    return real(thread, result);
}
