#pragma once

#include <cstdint>

// Sleeps that resume after signals; a count of 0 returns at once.
class cDelay
{
public:
    virtual ~cDelay() = default;

    static void sleepSeconds(uint32_t seconds);
    static void sleepMilliseconds(uint32_t milliseconds);
    static void sleepMicroseconds(uint32_t microseconds);

    // The split handed to nanosleep: whole seconds and the nanosecond remainder.
    static void splitNanoseconds(uint64_t nanoseconds, int64_t& seconds, long& remainder);
};
