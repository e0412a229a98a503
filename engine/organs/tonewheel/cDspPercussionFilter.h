/*
 * Colours the percussion signal through a high shelf followed by two first-order high-passes,
 * always in that order. setSoft chooses between two fixed sets of coefficients. The soft set
 * leaves the shelf at 0 dB with high-pass corners at 130 and 420 Hz. The bright set cuts the shelf
 * by 19.5 dB near 2120 Hz and raises the corners to 360 and 830 Hz. setSampleRate passes only the
 * rate on, and it is setSoft that writes the coefficients.
 */
#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspFirstOrderFilter.h"

// The percussion's colour: a high shelf and two first-order high-passes, softer or brighter.
class cDspPercussionFilter
{
public:
    virtual ~cDspPercussionFilter() = default;

    void setSampleRate(float rate) noexcept
    {
        m_shelf.setSampleRate(rate);
        m_highPass1.setSampleRate(rate);
        m_highPass2.setSampleRate(rate);
    }
    void setSoft(bool soft) noexcept
    {
        if (soft)
        {
            m_shelf.setCoefficients(8, 2200.0f, 0.4f, 0.0f);
            m_highPass1.setCoefficients(2, 130.0f, 0.0f);
            m_highPass2.setCoefficients(2, 420.0f, 0.0f);
        }
        else
        {
            m_shelf.setCoefficients(8, 2120.0f, 0.4f, -19.5f);
            m_highPass1.setCoefficients(2, 360.0f, 0.0f);
            m_highPass2.setCoefficients(2, 830.0f, 0.0f);
        }
    }
    void reset() noexcept
    {
        m_shelf.reset();
        m_highPass1.reset();
        m_highPass2.reset();
    }
    float process(float x) noexcept { return m_highPass2.process(m_highPass1.process(m_shelf.process(x))); }

private:
    cDspBiquadFilter m_shelf;
    cDspFirstOrderFilter m_highPass1;
    cDspFirstOrderFilter m_highPass2;
};
