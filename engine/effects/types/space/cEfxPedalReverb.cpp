/*
 * Sums both inputs to mono, scales, high-passes and pre-delays them, and feeds the result into a
 * reverb tank through a gate fade. The tank's two sides come back through an output fade beside
 * the dry input. The pedal parameters set both fades: the gate decides what enters the tank and
 * the output decides how much of the tank is heard. Ids 0 to 3 go to the shared reverb controls,
 * which also give the wet gains read on each sample.
 */
#include "effects/types/space/cEfxPedalReverb.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kPreDelayBufferSeconds = 0.801f;
constexpr float kPreDelayMaxSeconds = 0.8f;
constexpr float kOutputSeconds = 0.75f;
constexpr float kGateSeconds = 0.2f;
constexpr float kQ = 0.707f;
// A pedal level of 1 (1/127) is above this and opens the gate fully.
constexpr float kGateOpenLevel = 1.0f / 128.0f;
}

cEfxPedalReverb::cEfxPedalReverb()
{
    setName("PEDAL REVERB");
}

cEfxPedalReverb::~cEfxPedalReverb() = default;

const cEfxPrm* cEfxPedalReverb::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxPedalReverb::init()
{
    m_tank.setFeedbackAndDamping(0.0f, 0.0f);
    m_preDelay.setMaxDelayTime(kPreDelayBufferSeconds);
    m_highPass.setCoefficients(2, 30.0f, kQ, 0.0f);
    m_highPass.setCoefficients(2, 20.0f, kQ, 0.0f);
    m_output.setTime(kOutputSeconds);
    m_gate.setTime(kGateSeconds);
    // Both fades start at 0 and aim at 0, and the defaults below leave ids 8 and 9 unset, so after
    // init only the dry path is heard.
    for (cDspFade* f : { &m_output, &m_gate })
    {
        f->setStartValue(0.0f);
        f->setTarget(0.0f);
    }
    // Gain 2 gives 0.1 * 2 / 127, about 0.0016; high-pass 12 gives 20 + 600 * 12 / 127, about 77
    // Hz.
    const int defaults[][2] = { { 0, 105 }, { 1, 127 }, { 2, 105 }, { 3, 127 },
                                { 5, 127 }, { 6, 2 },   { 4, 0 },   { 7, 12 } };
    for (const auto& d : defaults)
        setPrm(d[0], d[1]);
}

void cEfxPedalReverb::clear() noexcept
{
    m_tank.clear();
    m_preDelay.clear();
    m_highPass.reset();
    m_output.reset();
    m_gate.reset();
}

void cEfxPedalReverb::process(const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float g = m_gate.tick();
        const float x = (inLeft[i] + inRight[i]) * m_gain;
        const float y = m_highPass.process(x);
        const float p = m_preDelay.process(y);
        float l;
        float r;
        // The gate closes the tank's input, so a released pedal lets the tail ring out.
        m_tank.process(g * p, l, r);
        const float o = m_output.tick();
        const float w1 = m_controls.getWet1();
        const float w2 = m_controls.getWet2();
        // w1 puts each tank side on its own channel and w2 puts it on the other.
        outLeft[i] = (w1 * l + w2 * r) * o + inLeft[i] * m_dry;
        outRight[i] = (w2 * l + w1 * r) * o + inRight[i] * m_dry;
    }
}

void cEfxPedalReverb::setPrm(int id, int value) noexcept
{
    // Ids 0 to 3 are taken by the shared controls; every other id needs an entry in the parameter
    // table.
    if (m_controls.set(id, value, m_tank))
        return;
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    cLog& log = cLog::getInstance();
    const int v = prm->clamp(value);
    const float t = static_cast<float>(v) / 127.0f;
    switch (id)
    {
    case 4:
    {
        // A percentage of the 0.8 s maximum: 50 gives 0.4 s.
        const float seconds = static_cast<float>(v) / 100.0f * kPreDelayMaxSeconds;
        m_preDelay.setDelayTime(seconds);
        log.log(1, "EFX_PRM_PREDELAY: (%d) %.03f sec", v, static_cast<double>(seconds));
        break;
    }
    case 5:
        m_dry = t;
        log.log(1, "EFX_PRM_DRY: (%d) %d", v, v);
        break;
    case 6:
        m_gain = 0.1f * t;
        log.log(1, "EFX_PRM_GAIN: (%d) %d", v, v);
        break;
    case 7:
        m_highPass.setCoefficients(2, 20.0f + 600.0f * t, kQ, 0.0f);
        log.log(1, "EFX_PRM_HPFREQ: (%d) %d", v, v);
        break;
    case 8:
        m_output.setTarget(static_cast<float>(v));
        m_gate.setTarget(static_cast<float>(v));
        log.log(1, "EFX_PRM_PEDALSW: (%d) %d", v, v);
        break;
    case 9:
        m_output.setTarget(t);
        // Any level from 1 up opens the gate fully, because 1/127 > 1/128, while the output fade
        // follows the level itself.
        m_gate.setTarget(t > kGateOpenLevel ? 1.0f : 0.0f);
        log.log(1, "EFX_PRM_PEDALSWLEVEL: (%d) %d", v, v);
        break;
    default:
        break;
    }
}
