#include "instruments/dsp/cDspModDelayLineIntp.h"

cDspModDelayLineIntp::cDspModDelayLineIntp()
{
    m_wet.setTime(0.052f);
    m_dry.setTime(0.052f);
    m_feedback.setTime(0.052f);
    m_delayFade.setTime(0.2f);
    m_lfo.setUnipolar(1);
}

cDspModDelayLineIntp::~cDspModDelayLineIntp() = default;

void cDspModDelayLineIntp::setDelayTime(float seconds) noexcept
{
    m_requested = seconds;
    m_changed = true;
}

void cDspModDelayLineIntp::setDepth(float seconds) noexcept
{
    m_depth = seconds;
    m_changed = true;
}

void cDspModDelayLineIntp::setModulationEnabled(bool on) noexcept
{
    m_modulation = on ? 1.0f : 0.0f;
    m_changed = true;
}

void cDspModDelayLineIntp::setLfoRate(float hz) noexcept
{
    m_lfoRate = hz;
    m_lfo.setFrequency(hz);
}

void cDspModDelayLineIntp::setLfoPhase(float radians) noexcept
{
    m_lfoPhase = radians;
    m_lfo.setPhase(radians);
}

void cDspModDelayLineIntp::clear() noexcept
{
    // The levels restart from their start values (0 the first time) and glide to the targets.
    for (cDspFade* fade : {&m_wet, &m_dry, &m_feedback})
    {
        fade->reset();
        fade->setStartValueToTarget();
    }
    m_line.clear();
    m_lfo.reset();
    // Back on tap A with the crossfade at 0, so the next change fades in full.
    m_delayFade.setTarget(0.0f);
    m_delayFade.setStartValueToTarget();
    m_delayFade.reset();
    m_state = 0;
    m_changed = false;
    m_delayA = m_delayB = m_requested;
    m_depthA = m_depthB = m_depth * m_modulation;
}
