/*
 * Runs a mono sum of both inputs through a DC cut and a pre-delay into a reverb tank. It then
 * mixes the tank's two sides onto each channel with two wet gains that glide through fades, and
 * adds the untouched dry input. The shared controls own level, damping, room size and width, and
 * updateWet pushes each change to them into the fades.
 */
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
    // Level 0.4 and width 1 give wet1 = 0.4 and wet2 = 0, so each tank side reaches only its own
    // channel; the fades ramp there from 0 over 30 ms.
    m_controls.init(0.4f, 0.2f, 0.84f, 1.0f, m_tank);
    updateWet();
    m_inputGain = 0.031496f;
    m_preDelay.setDelayTime(0.0f);
}

void cEfxReverb::updateWet() noexcept
{
    m_wet1Fade.setTarget(m_controls.getWet1());
    m_wet2Fade.setTarget(m_controls.getWet2());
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
    if (m_controls.set(id, value, m_tank))
    {
        updateWet();
        return;
    }
    if (id == 4)
    {
        const int v = getPrm(id)->clamp(value);
        // A percentage of the 0.1 s maximum: 50 gives 0.05 s.
        const float seconds = static_cast<float>(v) / 100.0f * kPreDelayMaxSeconds;
        m_preDelay.setDelayTime(seconds);
        cLog::getInstance().log(1, "EFX_PRM_PREDELAY: (%d) %.03f sec", v, static_cast<double>(seconds));
    }
}
