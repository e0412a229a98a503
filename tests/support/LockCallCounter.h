#pragma once

// Replaces pthread_mutex_lock and pthread_mutex_trylock in a test program (std::mutex, JUCE's
// CriticalSection and the C library's callers all come here) so a test can count the locks
// taken on one thread while g_lockCounting is set. Include it in exactly one source file of the
// program; the calls go on to the C library's own functions.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <thread>

static std::atomic<bool> g_lockCounting{ false };
static std::atomic<long> g_lockCalls{ 0 };
static std::atomic<std::thread::id> g_lockCountedThread{};

namespace lockcount
{
using LockFunction = int (*)(pthread_mutex_t*);

inline LockFunction next(const char* name) noexcept
{
    return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
}

inline void count() noexcept
{
    if (g_lockCounting.load(std::memory_order_relaxed)
        && g_lockCountedThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
        g_lockCalls.fetch_add(1, std::memory_order_relaxed);
}
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static const lockcount::LockFunction real = lockcount::next("pthread_mutex_lock");
    lockcount::count();
    return real(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    static const lockcount::LockFunction real = lockcount::next("pthread_mutex_trylock");
    lockcount::count();
    return real(mutex);
}
