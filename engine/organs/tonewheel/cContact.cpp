#include "organs/tonewheel/cContact.h"

#include "organs/tonewheel/cManualKeyboard.h"

float cContact::getVolume(int line) const noexcept
{
    if (line < 0 || line > 2)
        return 0.0f;
    float lines[3];
    m_busBar->lineVolumes(lines);
    return lines[line];
}

float cToneWheelLeakage::getVolume(int line) const noexcept
{
    return m_contact->getVolume(line) * m_gain * m_control->m_value;
}
