/*
 * Holds the four shared reverb settings and turns them into the tank's feedback and damping and
 * into two wet gains, recomputing all of it on every change.
 */
#include "effects/types/space/cEfxReverbControls.h"

#include "core/runtime/cLog.h"
#include "instruments/dsp/cDspReverbTank.h"

void cEfxReverbControls::init(float level, float damping, float roomSize, float width,
                              cDspReverbTank& tank) noexcept
{
    m_level = level;
    m_damping = damping;
    m_roomSize = roomSize;
    m_width = width;
    update(tank);
}

void cEfxReverbControls::update(cDspReverbTank& tank) noexcept
{
    // Width 1 gives wet1 = level and wet2 = 0; width 0 gives both level / 2, the same mix on each
    // side.
    m_wet1 = m_level * (0.5f * m_width + 0.5f);
    m_wet2 = m_level * 0.5f * (1.0f - m_width);
    tank.setFeedbackAndDamping(m_roomSize, m_damping);
}

bool cEfxReverbControls::set(int id, int value, cDspReverbTank& tank) noexcept
{
    if (id < 0 || id > 3)
        return false;
    // Clamped here, so room size stays within 0.7..0.98, damping within 0..0.5 and level within
    // 0..2.
    const int v = value < 0 ? 0 : (value > 127 ? 127 : value);
    const float x = static_cast<float>(v) / 127.0f;
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
        m_level = 2.0f * x;
        update(tank);
        log.log(1, "EFX_PRM_LEVEL: (%d) %d", v, v);
        break;
    case 1:
        m_damping = 0.5f * x;
        update(tank);
        log.log(1, "EFX_PRM_DAMP: (%d) %d", v, v);
        break;
    case 2:
        m_roomSize = 0.28f * x + 0.7f;
        update(tank);
        log.log(1, "EFX_PRM_ROOMSIZE: (%d) %d", v, v);
        break;
    default:
        m_width = x;
        update(tank);
        log.log(1, "EFX_PRM_WIDTH: (%d) %d", v, v);
        break;
    }
    return true;
}
