/*
 * An organ tremulant that combines amplitude tremolo and pitch vibrato. A bipolar LFO, scaled by
 * the depth fade and by a half-second on/off fade, sets the gain. Each gained channel then passes
 * through a wet-only modulated delay line whose sweep runs at the same rate. `setSwitch` fades the
 * tremolo via `m_switch` and enables or disables the lines' modulation, which crossfades in over
 * 50 ms. Other modules can drive it directly through `setSwitch`, `setRate`, `setTremoloDepth` and
 * `setVibratoDepth`.
 */
#include "effects/types/modulation/cEfxTremulant.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxTremulant::cEfxTremulant()
{
    setName("TREMULANT");
}

cEfxTremulant::~cEfxTremulant() = default;

const cEfxPrm* cEfxTremulant::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxTremulant::init()
{
    m_tremolo.setType(5);
    m_tremolo.setFrequency(7.0f);
    m_tremolo.setUnipolar(0);
    m_tremolo.setPhase(0.0f);
    m_depth.setTime(0.022f);
    m_depth.setStartValue(0.0f);
    // The lines are wet only, so the output is always the delayed signal, with the delay swept
    // once modulation is on.
    for (cDspModDelayLineIntp* line : { &m_left, &m_right })
    {
        line->setDryLevel(0.0f);
        line->setWetLevel(1.0f);
        line->setFeedback(0.0f);
        line->setMaxDelayTime(0.03f);
        line->setDelayTime(0.0f);
        line->setDepth(0.0001f);
        line->setLfoRate(7.0f);
        line->setLfoType(1);
        line->setLfoPhase(efxmod::kPi);
    }
    m_switch.setTime(0.5f);
    m_switch.setStartValue(0.0f);
    // The vibrato fades in and out through the lines' delay crossfade.
    m_left.setDelayFadeTime(0.05f);
    m_right.setDelayFadeTime(0.05f);
    // The effect starts switched off: the tremolo fade is at 0 and line modulation is disabled
    // until `setSwitch` is called.
    m_switch.setTarget(0.0f);
    m_left.setModulationEnabled(false);
    m_right.setModulationEnabled(false);
}

void cEfxTremulant::clear() noexcept
{
    m_tremolo.reset();
    m_depth.reset();
    m_left.clear();
    m_right.clear();
    m_switch.reset();
}

void cEfxTremulant::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float d = m_depth.tick();
        float m;
        m_tremolo.process(&m);
        const float s = m_switch.tick();
        // The tremolo LFO is bipolar here, so the product takes both signs and the gain moves to
        // both sides of 1. With the switch fade at 0, the gain is exactly 1.
        const float g = 1.0f - d * m * s;
        outLeft[i] = m_left.process(inLeft[i] * g);
        outRight[i] = m_right.process(inRight[i] * g);
    }
}

void cEfxTremulant::setSwitch(bool on) noexcept
{
    m_switch.setTarget(on ? 1.0f : 0.0f);
    m_left.setModulationEnabled(on);
    m_right.setModulationEnabled(on);
}

// One rate drives the tremolo and both vibrato sweeps, so the two effects stay in step.
void cEfxTremulant::setRate(float hz) noexcept
{
    m_tremolo.setFrequency(hz);
    m_left.setLfoRate(hz);
    m_right.setLfoRate(hz);
}

void cEfxTremulant::setVibratoDepth(float seconds) noexcept
{
    m_left.setDepth(seconds);
    m_right.setDepth(seconds);
}

void cEfxTremulant::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    if (id == 0)
    {
        // Any positive value switches on, whatever the table's range.
        const bool on = value > 0;
        setSwitch(on);
        cLog::getInstance().log(1, "EFX_PRM_SWITCH: %s", on ? "ON" : "OFF");
        return;
    }
    switch (id)
    {
    case 1:
    {
        setRate(efxmod::rateHz("SPEED", "", v));
        break;
    }
    case 2:
        m_depth.setTarget(static_cast<float>(v) * 0.01f);
        efxmod::logPercent("TREMOLO", "", v, v);
        break;
    case 3:
    {
        // The vibrato percentage maps to hundredths of 0.01 s, so 50 gives a sweep depth of 0.005
        // s.
        setVibratoDepth(static_cast<float>(v) * 0.01f * 0.01f);
        efxmod::logPercent("VIBRATO", "", v, v);
        break;
    }
    default:
        break;
    }
}
