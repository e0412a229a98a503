#pragma once

#include <cstdint>

// The process time base: wall-clock nanoseconds taken by the first construction (the global
// object built at static initialisation). Readings are lock-free.
class cCurTime
{
public:
    cCurTime();
    virtual ~cCurTime();

    static int64_t getMilliseconds();
    static double getSeconds();

    // Nanoseconds since the base; the one place the clock is read.
    static int64_t getNanoseconds();

    // Tests replace the clock with their own millisecond source; null restores the real one.
    static void setTestSource(int64_t (*milliseconds)()) noexcept;
};
