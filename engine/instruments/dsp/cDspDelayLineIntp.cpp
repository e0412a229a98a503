#include "instruments/dsp/cDspDelayLineIntp.h"

cDspDelayLineIntp::cDspDelayLineIntp()
{
    m_fade.setTime(0.2f);
}

cDspDelayLineIntp::~cDspDelayLineIntp() = default;

void cDspDelayLineIntp::setDelayTime(float seconds) noexcept
{
    m_line.setDelayTime(seconds);
    m_requested = m_line.getDelaySamples();
    m_changed = true;
}

void cDspDelayLineIntp::clear() noexcept
{
    m_line.clear();
    // Back on tap A with the crossfade at 0, so the next change fades in full.
    m_fade.setTarget(0.0f);
    m_fade.setStartValueToTarget();
    m_fade.reset();
    m_state = 0;
    m_changed = false;
    m_tapA = m_tapB = m_requested;
}
