/*
 * Derives the DC cut's one-pole coefficients from a cutoff frequency.
 */
#include "instruments/dsp/cDspDCCut.h"

#include <cmath>

cDspDCCut::cDspDCCut() noexcept = default;

cDspDCCut::~cDspDCCut() = default;

void cDspDCCut::setFrequency(float frequency) noexcept
{
    // Setting b1 = -b0 puts a zero at 0 Hz, and the gain is exactly 1 at the half rate.
    const float p = std::exp(-3.14159265358979f * normalise(frequency));
    m_b0 = (1.0f + p) * 0.5f;
    m_b1 = -(1.0f + p) * 0.5f;
    m_a1 = -p;
}
