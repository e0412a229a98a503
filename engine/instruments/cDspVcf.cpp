/*
 * Sets up the swept one-pole filter. setSweepRange turns two frequencies into the base and range
 * that process mixes with the sweep value, and the LFO setters pass their values on to the
 * embedded LFO.
 */
#include "instruments/cDspVcf.h"

#include "instruments/cDspTable.h"

cDspVcf::cDspVcf() noexcept
{
    m_lfo.setUnipolar(m_lfoMode);
}

cDspVcf::~cDspVcf() = default;

void cDspVcf::setSweepRange(float lowHz, float highHz) noexcept
{
    const float pLow = cDspTable::lookupPole(normalise(lowHz));
    const float pHigh = cDspTable::lookupPole(normalise(highHz));
    // Sweep 0 puts the pole at pLow and sweep 1 at pHigh: pLow 0.9 and pHigh 0.3 give base -0.9
    // and range 0.6.
    m_base = -pLow;
    m_range = pLow - pHigh;
}

void cDspVcf::setLfoRate(float hz) noexcept
{
    m_lfoRate = hz;
    m_lfo.setFrequency(hz);
}

void cDspVcf::setLfoType(int type) noexcept
{
    m_lfo.setType(type);
}

void cDspVcf::setLfoPhase(float radians) noexcept
{
    m_lfoPhase = radians;
    m_lfo.setPhase(radians);
}

void cDspVcf::reset() noexcept
{
    m_lfo.reset();
    m_state = 0.0f;
}
