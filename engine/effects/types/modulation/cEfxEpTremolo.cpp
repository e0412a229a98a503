#include "effects/types/modulation/cEfxEpTremolo.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationMath.h"

cEfxEpTremolo::cEfxEpTremolo()
{
    setName("EP.TREMOLO");
}

cEfxEpTremolo::~cEfxEpTremolo() = default;

const cEfxPrm* cEfxEpTremolo::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxEpTremolo::init()
{
    m_tremolo.setEnabled(m_initialOn);
    m_tremolo.setRate(m_initialRate);
    m_tremolo.setDepth(m_initialDepth);
    m_tremolo.setSmoothingTime(0.05f);
    m_tremolo.setSlopeTime(0.18f);
}

void cEfxEpTremolo::clear() noexcept
{
    m_tremolo.reset();
}

void cEfxEpTremolo::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float gainA, gainB;
        m_tremolo.process(gainA, gainB);
        outLeft[i] = inLeft[i] * gainA;
        outRight[i] = inRight[i] * gainB;
    }
}

void cEfxEpTremolo::setPrm(int id, int value) noexcept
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
        m_tremolo.setRate(rate);
        log.log(1, "EFX_PRM_SPEED: (%d) %.02f Hz", v, static_cast<double>(rate));
        break;
    }
    case 1:
        m_tremolo.setDepth(static_cast<float>(v) * 0.01f);
        log.log(1, "EFX_PRM_INTENSITY: (%d) %d %%", v, v);
        break;
    default:
        break;
    }
}
