/*
 * Measures time as system-clock nanoseconds minus a base taken once, when the first cCurTime is
 * built; g_curTime is that object.
 */
#include "core/runtime/cCurTime.h"

#include <chrono>

namespace
{
int64_t s_baseNanoseconds = 0;
bool s_baseSet = false;

int64_t systemNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}

cCurTime g_curTime;

cCurTime::cCurTime()
{
    // Later objects keep the existing base.
    if (!s_baseSet)
    {
        s_baseNanoseconds = systemNanoseconds();
        s_baseSet = true;
    }
}

cCurTime::~cCurTime() = default;

int64_t cCurTime::getNanoseconds()
{
    return systemNanoseconds() - s_baseNanoseconds;
}

int64_t cCurTime::getMilliseconds()
{
    // Integer division truncates: 1999999 ns reads as 1 ms.
    return getNanoseconds() / 1000000;
}

double cCurTime::getSeconds()
{
    return static_cast<double>(getNanoseconds()) / 1e9;
}
