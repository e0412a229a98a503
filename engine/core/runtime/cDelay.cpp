/*
 * Converts each sleep to nanoseconds in 64 bits and sleeps with nanosleep, retrying with the
 * remaining time after an interruption.
 */
#include "core/runtime/cDelay.h"

#include <cerrno>
#include <ctime>

namespace
{
void sleepNanoseconds(uint64_t nanoseconds)
{
    if (nanoseconds == 0)
        return;
    int64_t seconds = 0;
    long remainder = 0;
    cDelay::splitNanoseconds(nanoseconds, seconds, remainder);
    timespec request { static_cast<time_t>(seconds), remainder };
    timespec remaining {};
    while (nanosleep(&request, &remaining) != 0)
    {
        // Any other error ends the sleep early.
        if (errno != EINTR)
            return;
        request = remaining;
    }
}
}

void cDelay::splitNanoseconds(uint64_t nanoseconds, int64_t& seconds, long& remainder)
{
    // 1500000000 ns splits into 1 s and 500000000 ns, keeping the remainder below one second as
    // nanosleep requires.
    seconds = static_cast<int64_t>(nanoseconds / 1000000000u);
    remainder = static_cast<long>(nanoseconds % 1000000000u);
}

void cDelay::sleepSeconds(uint32_t seconds)
{
    // Even the largest uint32 count of seconds, times 1e9, fits in 64 bits.
    sleepNanoseconds(static_cast<uint64_t>(seconds) * 1000000000u);
}

void cDelay::sleepMilliseconds(uint32_t milliseconds)
{
    sleepNanoseconds(static_cast<uint64_t>(milliseconds) * 1000000u);
}

void cDelay::sleepMicroseconds(uint32_t microseconds)
{
    sleepNanoseconds(static_cast<uint64_t>(microseconds) * 1000u);
}
