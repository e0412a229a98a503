#include "effects/types/space/cEfxReverb.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kPreDelayBufferSeconds = 0.101f;
constexpr float kPreDelayMaxSeconds = 0.1f;
constexpr float kWetSeconds = 0.03f;
}

cEfxReverb::cEfxReverb()
{
    setName("REVERB");
}

cEfxReverb::~cEfxReverb() = default;

const cEfxPrm* cEfxReverb::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxReverb::init()
{
    m_tank.setFeedbackAndDamping(0.0f, 0.0f);
    m_dcCut.setFrequency(30.0f);
    m_preDelay.setMaxDelayTime(kPreDelayBufferSeconds);
    for (cDspFade* f : { &m_wet1Fade, &m_wet2Fade })
    {
        f->setTime(kWetSeconds);
        f->setStartValue(0.0f);
    }
    m_dry = 1.0f;
    m_level = 0.4f;
    m_width = 1.0f;
    m_damping = 0.2f;
    m_roomSize = 0.84f;
    update();
    m_inputGain = 0.031496f;
    m_preDelay.setDelayTime(0.0f);
}

void cEfxReverb::update() noexcept
{
    m_wet1 = m_level * (0.5f * m_width + 0.5f);
    m_wet2 = m_level * 0.5f * (1.0f - m_width);
    m_tank.setFeedbackAndDamping(m_roomSize, m_damping);
    m_wet1Fade.setTarget(m_wet1);
    m_wet2Fade.setTarget(m_wet2);
}

void cEfxReverb::clear() noexcept
{
    m_tank.clear();
    m_dcCut.clear();
    m_preDelay.clear();
    m_wet1Fade.reset();
    m_wet2Fade.reset();
}

void cEfxReverb::process(const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = (inLeft[i] + inRight[i]) * m_inputGain;
        const float p = m_preDelay.process(m_dcCut.process(x));
        float l;
        float r;
        m_tank.process(p, l, r);
        const float w1 = m_wet1Fade.tick();
        const float w2 = m_wet2Fade.tick();
        outLeft[i] = w1 * l + w2 * r + inLeft[i] * m_dry;
        outRight[i] = w1 * r + w2 * l + inRight[i] * m_dry;
    }
}

void cEfxReverb::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    cLog& log = cLog::getInstance();
    const int v = prm->clamp(value);
    const float x = static_cast<float>(v) / 127.0f;
    switch (id)
    {
    case 0:
        m_level = 2.0f * x;
        update();
        log.log(1, "EFX_PRM_LEVEL: (%d) %d", v, v);
        break;
    case 1:
        m_damping = 0.5f * x;
        update();
        log.log(1, "EFX_PRM_DAMP: (%d) %d", v, v);
        break;
    case 2:
        m_roomSize = 0.28f * x + 0.7f;
        update();
        log.log(1, "EFX_PRM_ROOMSIZE: (%d) %d", v, v);
        break;
    case 3:
        m_width = x;
        update();
        log.log(1, "EFX_PRM_WIDTH: (%d) %d", v, v);
        break;
    case 4:
    {
        const float seconds = static_cast<float>(v) / 100.0f * kPreDelayMaxSeconds;
        m_preDelay.setDelayTime(seconds);
        log.log(1, "EFX_PRM_PREDELAY: (%d) %.03f sec", v, static_cast<double>(seconds));
        break;
    }
    default:
        break;
    }
}
