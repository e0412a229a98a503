#include "core/runtime/cLog.h"

#include <cstdarg>
#include <cstdio>

#include "core/runtime/cCurTime.h"

namespace
{
const char* const kLevelTags[cLog::kLevelCount] = { "", "INFO", "WARNING", "ERROR" };
}

cLog::cLog()
{
    disableAll();
}

cLog::~cLog() = default;

cLog& cLog::getInstance()
{
    static cLog instance;
    return instance;
}

void cLog::setLevel(int level, bool enabled)
{
    if (level < 0 || level >= kLevelCount)
        return;
    m_enabled[level] = enabled;
}

void cLog::enableAll()
{
    for (bool& e : m_enabled)
        e = true;
}

void cLog::disableAll()
{
    for (bool& e : m_enabled)
        e = false;
}

void cLog::setThreshold(int threshold)
{
    for (int level = 0; level < kLevelCount; ++level)
        m_enabled[level] = level <= threshold;
}

bool cLog::isEnabled(int level) const
{
    return level >= 0 && level < kLevelCount && m_enabled[level];
}

void cLog::log(int level, const char* format, ...)
{
    if (!isEnabled(level))
        return;

    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "[%f]", cCurTime::getSeconds());

    if (level == 0)
        std::fprintf(stderr, "%s\n", message);
    else
        std::fprintf(stderr, "q7r_synth: [%s]%s %s\n", kLevelTags[level], stamp, message);
    std::fflush(stderr);
}
