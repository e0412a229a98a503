#pragma once

// Counts the plug-ins' returns of freed memory to the system: the program that includes this (in
// one source file) exports malloc_trim (LINKER:--export-dynamic-symbol=malloc_trim), so each
// plug-in module binds to this one, which counts and then makes the C library's.
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>

inline std::atomic<int> g_memoryReturns{ 0 };

extern "C" int malloc_trim(size_t pad) __THROW
{
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    ++g_memoryReturns;
    return real != nullptr ? real(pad) : 0;
}
