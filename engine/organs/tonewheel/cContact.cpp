#include "organs/tonewheel/cContact.h"

#include "organs/tonewheel/cManualKeyboard.h"

float cContact::getVolume(int line) const noexcept
{
    const cBusBar& bar = *m_busBar;
    switch (line)
    {
    case 0:
        if (bar.m_kind == 0)
            return bar.m_gain * bar.m_volume;
        if (bar.m_kind == 1)
            return 1.38f * bar.m_gain * bar.m_volume;
        return 0.0f;
    case 1:
        return bar.m_kind == 1 ? bar.m_volume : 0.0f;
    case 2:
        return bar.m_kind == 2 ? bar.m_gain * bar.m_volume : 0.0f;
    default:
        return 0.0f;
    }
}

float cToneWheelLeakage::getVolume(int line) const noexcept
{
    return m_contact->getVolume(line) * m_gain * m_control->m_value;
}
