/*
 * Turns a sweep's two end frequencies into pole coefficients from the shared table, and forwards
 * the rate, type and phase settings to the embedded LFO.
 */
#include "instruments/dsp/cDspVcfSweep.h"

#include "instruments/dsp/cDspTable.h"

cDspVcfSweep::cDspVcfSweep() noexcept
{
    m_lfo.setUnipolar(m_lfoMode);
}

cDspVcfSweep::~cDspVcfSweep() = default;

void cDspVcfSweep::setSweepRange(float lowHz, float highHz) noexcept
{
    const float pLow = cDspTable::lookupPole(normalise(lowHz));
    const float pHigh = cDspTable::lookupPole(normalise(highHz));
    // Stored negated, so getCoefficient(0) = -pLow and getCoefficient(1) = -pLow + (pLow - pHigh)
    // = -pHigh.
    m_base = -pLow;
    m_range = pLow - pHigh;
}

void cDspVcfSweep::setLfoRate(float hz) noexcept
{
    m_lfoRate = hz;
    m_lfo.setFrequency(hz);
}

void cDspVcfSweep::setLfoType(int type) noexcept
{
    m_lfo.setType(type);
}

void cDspVcfSweep::setLfoPhase(float radians) noexcept
{
    m_lfoPhase = radians;
    m_lfo.setPhase(radians);
}
