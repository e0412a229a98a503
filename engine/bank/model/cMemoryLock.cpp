/*
 * Both calls ignore the range and return 0, meaning success.
 */
#include "bank/model/cMemoryLock.h"

int cMemoryLock::lock(const void*, size_t)
{
    return 0;
}

int cMemoryLock::unlock(const void*, size_t)
{
    return 0;
}
