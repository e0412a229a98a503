#pragma once

// The heap calls, memory system calls, destructor registrations and first-use guards of statics
// the calling thread makes between start() and stop(): what an audio thread's block must not
// cost. Goes with the counters it reads, in the one source file of the program that includes them.
#include <thread>

#include "support/FirstUseCounter.h"
#include "support/MallocCallCounter.h"
#include "support/MemorySyscallCounter.h"

struct MemoryCallCount
{
    long heapCalls = 0;
    long memoryCalls = 0;
    long atexitCalls = 0;
    long guardCalls = 0;

    static void start()
    {
        g_countedThread = std::this_thread::get_id();
        g_heapCalls = 0;
        g_mallocCalls = 0;
        g_memorySyscalls = 0;
        g_atexitCalls = 0;
        g_guardCalls = 0;
        g_memoryCounting = true;
        g_counting = true;
    }

    static MemoryCallCount stop()
    {
        g_counting = false;
        g_memoryCounting = false;
        return { g_heapCalls.load() + g_mallocCalls.load(), g_memorySyscalls.load(), g_atexitCalls.load(),
                 g_guardCalls.load() };
    }
};
