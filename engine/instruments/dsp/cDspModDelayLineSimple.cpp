/*
 * Sets up and clears the 512-sample modulated delay. The ring is zeroed at construction so the
 * first reads are silent. clearSamples keeps the write position and the LFO phase, while clear
 * resets both.
 */
#include "instruments/dsp/cDspModDelayLineSimple.h"

#include <algorithm>

cDspModDelayLineSimple::cDspModDelayLineSimple() noexcept
{
    std::fill(m_buffer, m_buffer + kSize, 0.0f);
    m_lfo.setUnipolar(m_lfoMode);
}

cDspModDelayLineSimple::~cDspModDelayLineSimple() = default;

void cDspModDelayLineSimple::setLfoRate(float hz) noexcept
{
    m_lfoRate = hz;
    m_lfo.setFrequency(hz);
}

void cDspModDelayLineSimple::setLfoPhase(float radians) noexcept
{
    m_lfoPhase = radians;
    m_lfo.setPhase(radians);
}

void cDspModDelayLineSimple::clearSamples() noexcept
{
    std::fill(m_buffer, m_buffer + kSize, 0.0f);
}

void cDspModDelayLineSimple::clear() noexcept
{
    std::fill(m_buffer, m_buffer + kSize, 0.0f);
    m_write = 0;
    m_lfo.reset();
}
