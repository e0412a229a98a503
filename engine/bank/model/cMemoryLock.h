#pragma once

#include <cstddef>

// Hook for pinning sample memory. Pinning is not needed on the targets we ship, so both
// operations succeed without touching the pages.
class cMemoryLock
{
public:
    virtual ~cMemoryLock() = default;

    static int lock(const void* start, size_t bytes);
    static int unlock(const void* start, size_t bytes);
};
