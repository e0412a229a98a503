#include "instruments/model/cPluginShortening.h"

#include "core/runtime/cCurTime.h"
#include "core/runtime/cLog.h"

cPluginShortening::cPluginShortening()
{
    const cCurvePoint points[] = { { 0.0f, 127.0f }, { 70.0f, 105.0f }, { 150.0f, 70.0f },
                                   { 230.0f, 41.0f }, { 310.0f, 14.0f }, { 390.0f, 0.0f } };
    for (const cCurvePoint& point : points)
        m_curve.addPoint(point);
}

void cPluginShortening::stamp(int key) noexcept
{
    if (static_cast<unsigned>(key) < kKeyCount)
        m_stamps[key] = static_cast<int32_t>(cCurTime::getMilliseconds());
}

int cPluginShortening::update(int key) noexcept
{
    if (static_cast<unsigned>(key) >= kKeyCount)
        return 0;
    const int32_t now = static_cast<int32_t>(cCurTime::getMilliseconds());
    // Wrapping 32-bit difference, as the stamps are 32-bit.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_stamps[key]));
    m_stamps[key] = now;
    return getShortening(static_cast<float>(elapsed));
}

int cPluginShortening::getShortening(float milliseconds) const noexcept
{
    int value = static_cast<int>(m_curve.getValue(milliseconds));
    if (value < 1)
        value = 1;
    if (value > 127)
        value = 127;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, ".................................SHORTENING:%d", value);
    return value;
}

void cPluginShortening::resetStamps() noexcept
{
    for (int32_t& stamp : m_stamps)
        stamp = 0;
}
