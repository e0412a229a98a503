/*
 * Turns the time since a key's previous event into a value from 1 to 127. It uses a fixed curve
 * that falls from 127 at 0 ms to 0 at 390 ms, and per-key stamps remember each key's last event
 * time.
 */
#include "instruments/model/cPluginShortening.h"

#include "core/runtime/cLog.h"

namespace
{
// Past the curve's last point: the value of a long silence.
constexpr float kNeverMilliseconds = 1.0e9f;
}

cPluginShortening::cPluginShortening()
{
    const cCurvePoint points[] = { { 0.0f, 127.0f }, { 70.0f, 105.0f }, { 150.0f, 70.0f },
                                   { 230.0f, 41.0f }, { 310.0f, 14.0f }, { 390.0f, 0.0f } };
    for (const cCurvePoint& point : points)
        m_curve.addPoint(point);
}

void cPluginShortening::stamp(int key, int32_t now) noexcept
{
    if (static_cast<unsigned>(key) < kKeyCount)
    {
        m_stamps[key] = now;
        m_stamped[key] = true;
    }
}

int cPluginShortening::update(int key, int32_t now) noexcept
{
    if (static_cast<unsigned>(key) >= kKeyCount)
        return 0;
    // Wrapping 32-bit difference, as the stamps are 32-bit.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_stamps[key]));
    const bool stamped = m_stamped[key];
    stamp(key, now);
    // Example: a stamp of 100 and a now of 250 give 150 ms, the curve point worth 70. A key never
    // stamped is measured as a long silence instead.
    return getShortening(stamped ? static_cast<float>(elapsed) : kNeverMilliseconds);
}

int cPluginShortening::getShortening(float milliseconds) const noexcept
{
    int value = static_cast<int>(m_curve.getValue(milliseconds));
    // Results are clamped to 1..127 whatever the curve returns.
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
    for (bool& stamped : m_stamped)
        stamped = false;
}
