#pragma once

#include <cstdint>

// The process time base: wall-clock nanoseconds taken by the first construction (the global
// object built at static initialisation). Readings are lock-free. Only what is about the
// machine reads it (log time stamps, the load estimate); sound follows each engine's own
// cEngineClock.
class cCurTime
{
public:
    cCurTime();
    virtual ~cCurTime();

    static int64_t getMilliseconds();
    static double getSeconds();

    // Nanoseconds since the base; the one place the clock is read.
    static int64_t getNanoseconds();
};
