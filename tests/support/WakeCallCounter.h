#pragma once

// Replaces the calls by which one thread wakes another (a semaphore post, a condition signal, a
// write to a descriptor such as an eventfd or a pipe) so a test can count those the counted
// thread makes while lock counting is on: each may enter the kernel. Include it, after
// LockCallCounter.h, in exactly one source file of the program; the calls go on to the C
// library's own functions.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>

#include "support/LockCallCounter.h"

static std::atomic<long> g_wakeCalls{ 0 };
// Of those, the writes to a descriptor: where the engine's own threads are handed work in a
// block by semaphore, these tell the other wakes apart.
static std::atomic<long> g_descriptorWrites{ 0 };

namespace wakecount
{
template <typename Function>
Function next(const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The condition calls have an older version too, which plain dlsym may hand back.
template <typename Function>
Function nextCondition(const char* name) noexcept
{
    if (void* current = dlvsym(RTLD_NEXT, name, "GLIBC_2.3.2"))
        return reinterpret_cast<Function>(current);
    return next<Function>(name);
}

inline void count(bool descriptor = false) noexcept
{
    if (g_lockCounting.load(std::memory_order_relaxed)
        && g_lockCountedThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
    {
        g_wakeCalls.fetch_add(1, std::memory_order_relaxed);
        if (descriptor)
            g_descriptorWrites.fetch_add(1, std::memory_order_relaxed);
    }
}
}

extern "C" int sem_post(sem_t* semaphore)
{
    static const auto real = wakecount::next<int (*)(sem_t*)>("sem_post");
    wakecount::count();
    return real(semaphore);
}

extern "C" int pthread_cond_signal(pthread_cond_t* condition)
{
    static const auto real = wakecount::nextCondition<int (*)(pthread_cond_t*)>("pthread_cond_signal");
    wakecount::count();
    return real(condition);
}

extern "C" int pthread_cond_broadcast(pthread_cond_t* condition)
{
    static const auto real = wakecount::nextCondition<int (*)(pthread_cond_t*)>("pthread_cond_broadcast");
    wakecount::count();
    return real(condition);
}

extern "C" ssize_t write(int descriptor, const void* data, size_t size)
{
    static const auto real = wakecount::next<ssize_t (*)(int, const void*, size_t)>("write");
    wakecount::count(true);
    return real(descriptor, data, size);
}

extern "C" int eventfd_write(int descriptor, uint64_t value)
{
    static const auto real = wakecount::next<int (*)(int, uint64_t)>("eventfd_write");
    wakecount::count(true);
    return real(descriptor, value);
}
