/*
 * Designs the Butterworth biquad that the LR4 section runs twice, using table values of sin and
 * cos at the normalised frequency.
 */
#include "instruments/dsp/cDspLR4Filter.h"

#include "instruments/dsp/cDspTable.h"

cDspLR4Filter::cDspLR4Filter() noexcept = default;

cDspLR4Filter::~cDspLR4Filter() = default;

void cDspLR4Filter::setFrequency(unsigned type, float frequency) noexcept
{
    float sinW = 0.0f, cosW = 1.0f;
    cDspTable::lookupSinCos(normalise(frequency), sinW, cosW);
    // alpha = sin w / (2Q) with Q = 0.707, because 2 * 0.707 = 1.414, and g = 1 / (1 + alpha)
    // divides every coefficient by a0.
    const float alpha = sinW / 1.414f;
    const float g = 1.0f / (1.0f + alpha);
    if (type == 0)
    {
        m_b0 = m_b2 = (1.0f - cosW) * g * 0.5f;
        m_b1 = (1.0f - cosW) * g;
    }
    else if (type == 1)
    {
        m_b0 = m_b2 = (1.0f + cosW) * g * 0.5f;
        m_b1 = -(1.0f + cosW) * g;
    }
    else
    {
        // Any other type makes the section pass the signal through, and returns before the shared
        // a1 and a2 lines.
        m_b0 = 1.0f;
        m_b1 = m_b2 = m_a1 = m_a2 = 0.0f;
        return;
    }
    m_a1 = -2.0f * cosW * g;
    m_a2 = (1.0f - alpha) * g;
}

void cDspLR4Filter::reset() noexcept
{
    // Clears the histories of both stages and keeps the coefficients.
    m_x1 = m_x2 = m_m1 = m_m2 = m_y1 = m_y2 = 0.0f;
}
