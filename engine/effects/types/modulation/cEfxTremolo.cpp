#include "effects/types/modulation/cEfxTremolo.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationMath.h"

cEfxTremolo::cEfxTremolo()
{
    setName("TREMOLO");
}

cEfxTremolo::~cEfxTremolo() = default;

const cEfxPrm* cEfxTremolo::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxTremolo::init()
{
    m_lfo.setType(5);
    m_lfo.setFrequency(5.42f);
    m_lfo.setUnipolar(1);
    m_lfo.setPhase(0.0f);
    m_depth.setTime(0.022f);
    m_depth.setStartValue(0.0f);
}

void cEfxTremolo::clear() noexcept
{
    m_lfo.reset();
    m_depth.reset();
}

void cEfxTremolo::process(const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float d = m_depth.tick();
        float m;
        m_lfo.process(&m);
        const float g = 1.0f - d * m;
        outLeft[i] = inLeft[i] * g;
        outRight[i] = inRight[i] * g;
    }
}

void cEfxTremolo::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
    {
        const float rate = efxmod::speedHz(v);
        m_lfo.setFrequency(rate);
        log.log(1, "EFX_PRM_SPEED: (%d) %.02f Hz", v, static_cast<double>(rate));
        break;
    }
    case 1:
        m_depth.setTarget(static_cast<float>(v) * 0.01f);
        log.log(1, "EFX_PRM_INTENSITY: (%d) %d %%", v, v);
        break;
    default:
        break;
    }
}
