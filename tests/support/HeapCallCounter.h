#pragma once

// Replaces the global allocation functions of a test program so a test can count heap calls
// (allocations and releases) made while g_counting is set: on every thread, or, once
// g_countedThread names one, on that thread only (the engine's own threads build and delete off
// the audio thread on purpose). Include it in exactly one source file of the program. Kept out
// of line so the compiler pairs no inlined malloc with a free.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

static std::atomic<bool> g_counting{ false };
static std::atomic<long> g_heapCalls{ 0 };
static std::atomic<std::thread::id> g_countedThread{};

static inline bool heapCallCounted() noexcept
{
    if (!g_counting.load(std::memory_order_relaxed))
        return false;
    const std::thread::id only = g_countedThread.load(std::memory_order_relaxed);
    return only == std::thread::id() || only == std::this_thread::get_id();
}

#if defined(__GNUC__)
#define Q7R_TEST_NOINLINE __attribute__((noinline))
#else
#define Q7R_TEST_NOINLINE
#endif

Q7R_TEST_NOINLINE void* operator new(std::size_t size)
{
    if (heapCallCounted())
        g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

Q7R_TEST_NOINLINE void operator delete(void* p) noexcept
{
    if (p != nullptr && heapCallCounted())
        g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

Q7R_TEST_NOINLINE void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

// The nothrow forms (std::stable_sort's temporary buffer, among others) come from the same
// pair, so that no block crosses between this pair and a sanitizer's own allocator.
Q7R_TEST_NOINLINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (heapCallCounted())
        g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

Q7R_TEST_NOINLINE void operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
