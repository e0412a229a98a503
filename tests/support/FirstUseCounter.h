#pragma once

// Counts what code built on its first use costs the thread that first runs it, as
// HeapCallCounter.h counts heap calls (while g_counting is set, on g_countedThread if one is
// named): the destructor registrations of statics made on first use (__cxa_atexit for a
// function-local static, __cxa_thread_atexit for a thread_local), which the C library keeps in
// blocks it allocates as they fill, and the first-use guards of function-local statics
// (__cxa_guard_acquire, called only while the static is not built yet). The calls of a plug-in
// loaded with dlopen reach these through the program's own definitions, which take the place of
// the C and C++ libraries' and hand on to them. Include it after HeapCallCounter.h, in exactly
// one source file of the program; the program exports these names (target link option
// -Wl,--export-dynamic-symbol=..., see tests/formats/CMakeLists.txt). A sanitizer intercepts
// these calls itself: there nothing is replaced and nothing counted.
#include <dlfcn.h>

#include <atomic>

#include "support/HeapCallCounter.h"

static std::atomic<long> g_atexitCalls{ 0 };
static std::atomic<long> g_guardCalls{ 0 };

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define Q7R_TEST_SANITIZED_FIRST_USE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Q7R_TEST_SANITIZED_FIRST_USE 1
#endif

#if !defined(Q7R_TEST_SANITIZED_FIRST_USE)
namespace firstuse
{
template <typename Function>
Function next(const char* name) noexcept
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
}

extern "C" Q7R_TEST_NOINLINE int __cxa_atexit(void (*function)(void*), void* argument, void* dso) noexcept
{
    using Real = int (*)(void (*)(void*), void*, void*);
    static std::atomic<Real> real{ nullptr };  // a plain pointer: no guard, no destructor
    Real call = real.load(std::memory_order_acquire);
    if (call == nullptr)
        real.store(call = firstuse::next<Real>("__cxa_atexit"), std::memory_order_release);
    if (heapCallCounted())
        g_atexitCalls.fetch_add(1, std::memory_order_relaxed);
    return call(function, argument, dso);
}

extern "C" Q7R_TEST_NOINLINE int __cxa_thread_atexit(void (*function)(void*), void* argument, void* dso) noexcept
{
    using Real = int (*)(void (*)(void*), void*, void*);
    static std::atomic<Real> real{ nullptr };
    Real call = real.load(std::memory_order_acquire);
    if (call == nullptr)
        real.store(call = firstuse::next<Real>("__cxa_thread_atexit"), std::memory_order_release);
    if (heapCallCounted())
        g_atexitCalls.fetch_add(1, std::memory_order_relaxed);
    return call(function, argument, dso);
}

// Declared as the compiler declares it for the guards it emits.
extern "C" Q7R_TEST_NOINLINE int __cxa_guard_acquire(long long* guard)
{
    using Real = int (*)(long long*);
    static std::atomic<Real> real{ nullptr };
    Real call = real.load(std::memory_order_acquire);
    if (call == nullptr)
        real.store(call = firstuse::next<Real>("__cxa_guard_acquire"), std::memory_order_release);
    if (heapCallCounted())
        g_guardCalls.fetch_add(1, std::memory_order_relaxed);
    return call(guard);
}
#endif
