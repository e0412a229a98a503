#pragma once

// Counts the C library's allocation calls (malloc, calloc, realloc, free) as HeapCallCounter.h
// counts operator new and delete: while g_counting is set, on g_countedThread if one is named.
// JUCE's own blocks (a MIDI message longer than it holds in place, HeapBlock) come this way and
// never through operator new. Include it after HeapCallCounter.h, in exactly one source file of
// the program. A sanitizer brings its own allocator: there nothing is replaced and nothing counted.
#include "support/HeapCallCounter.h"

static std::atomic<long> g_mallocCalls{ 0 };

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define Q7R_TEST_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Q7R_TEST_SANITIZED_ALLOCATOR 1
#endif

#if !defined(Q7R_TEST_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* p, std::size_t size) noexcept;
extern "C" void __libc_free(void* p) noexcept;

static inline void countMallocCall() noexcept
{
    if (heapCallCounted())
        g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
}

extern "C" Q7R_TEST_NOINLINE void* malloc(std::size_t size) noexcept
{
    countMallocCall();
    return __libc_malloc(size);
}

extern "C" Q7R_TEST_NOINLINE void* calloc(std::size_t count, std::size_t size) noexcept
{
    countMallocCall();
    return __libc_calloc(count, size);
}

extern "C" Q7R_TEST_NOINLINE void* realloc(void* p, std::size_t size) noexcept
{
    countMallocCall();
    return __libc_realloc(p, size);
}

extern "C" Q7R_TEST_NOINLINE void free(void* p) noexcept
{
    if (p != nullptr)
        countMallocCall();
    __libc_free(p);
}
#endif
