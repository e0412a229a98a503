/*
 * Sets up the second swept filter the same way as cDspVcf: two frequencies become a base and a
 * range, and the LFO setters pass their values on to the embedded LFO.
 */
#include "instruments/cDspVcf2.h"

#include "instruments/cDspTable.h"

cDspVcf2::cDspVcf2() noexcept
{
    m_lfo.setUnipolar(m_lfoMode);
}

cDspVcf2::~cDspVcf2() = default;

void cDspVcf2::setSweepRange(float lowHz, float highHz) noexcept
{
    const float pLow = cDspTable::lookupPole(normalise(lowHz));
    const float pHigh = cDspTable::lookupPole(normalise(highHz));
    // The coefficient runs from -pLow at sweep 0 to -pHigh at sweep 1, since range is pLow minus
    // pHigh.
    m_base = -pLow;
    m_range = pLow - pHigh;
}

void cDspVcf2::setLfoRate(float hz) noexcept
{
    m_lfoRate = hz;
    m_lfo.setFrequency(hz);
}

void cDspVcf2::setLfoType(int type) noexcept
{
    m_lfo.setType(type);
}

void cDspVcf2::setLfoPhase(float radians) noexcept
{
    m_lfoPhase = radians;
    m_lfo.setPhase(radians);
}

void cDspVcf2::reset() noexcept
{
    m_lfo.reset();
    // Both filter states are cleared along with the LFO, so the next sample starts from silence.
    m_state1 = m_state2 = 0.0f;
}
